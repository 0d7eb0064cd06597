// How times read in the thread: hour and minutes with the short zone name.
const TIME = new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit", timeZoneName: "short" });

export function messageTime(iso: string): string {
  const t = Date.parse(iso);
  return Number.isNaN(t) ? "" : TIME.format(t);
}
