// How the tracker writes durations, dates and times.
import { noonOf, type Day } from "../time/days";
import { shortZoneName } from "../time/zones";

/** "<m>m" below an hour, else "<h>h <mm>m"; whole minutes, rounded down. */
export function formatDuration(ms: number): string {
  const minutes = Math.floor(Math.max(0, ms) / 60_000);
  if (minutes < 60) return `${minutes}m`;
  return `${Math.floor(minutes / 60)}h ${String(minutes % 60).padStart(2, "0")}m`;
}

// Dates are formatted at universal noon in UTC, so the formatter shows the very date given.
const MEDIUM_DATE = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeZone: "UTC" });
const SHORT_DAY = new Intl.DateTimeFormat(undefined, { weekday: "short", month: "short", day: "numeric", timeZone: "UTC" });
const LONG_MONTH = new Intl.DateTimeFormat(undefined, { month: "long", year: "numeric", timeZone: "UTC" });

/** The date in the platform's medium style ("May 4, 2026"). */
export function mediumDate(day: Day): string {
  return MEDIUM_DATE.format(noonOf(day));
}

/** Short weekday, short month and day ("Mon, May 4"). */
export function shortDay(day: Day): string {
  return SHORT_DAY.format(noonOf(day));
}

/** Long month and year ("May 2026"). */
export function longMonth(day: Day): string {
  return LONG_MONTH.format(noonOf(day));
}

const clocks = new Map<string, Intl.DateTimeFormat>();

/** Hours and minutes of `instant` in `zone` ("9:41 AM", "09:41"). */
export function clockTime(instant: number, zone: string): string {
  let f = clocks.get(zone);
  if (!f) {
    f = new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit", timeZone: zone });
    clocks.set(zone, f);
  }
  return f.format(instant);
}

/** "<start> – <end> <zone short name>", the short name taken at the start. */
export function timeSpan(start: number, end: number, zone: string, separator = " – "): string {
  return `${clockTime(start, zone)}${separator}${clockTime(end, zone)} ${shortZoneName(zone, start)}`;
}
