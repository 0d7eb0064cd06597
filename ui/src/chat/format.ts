// How times read in both chats' logs: hour and minutes with the short zone
// name beside each message, and the medium date above each day's first one.
const TIME = new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit", timeZoneName: "short" });

export function messageTime(iso: string): string {
  const t = Date.parse(iso);
  return Number.isNaN(t) ? "" : TIME.format(t);
}

const DAY = new Intl.DateTimeFormat(undefined, { dateStyle: "medium" });

/** The local calendar day of a time, as a key. */
export function dayKey(iso: string): string {
  const d = new Date(iso);
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
}

/** The divider above a day's first message: the day's medium date ("Jan 4, 2027"). */
export function dayLabel(iso: string): string {
  const t = Date.parse(iso);
  return Number.isNaN(t) ? "" : DAY.format(t);
}
