// Calendar days as "YYYY-MM-DD" texts (the backend's dates), their
// arithmetic, and where a day begins in a time zone.
import { instantOf, wallClock } from "./zones";

/** A calendar date, "YYYY-MM-DD". Texts of this shape sort in date order. */
export type Day = string;

const DAY_SHAPE = /^(\d{4})-(\d{2})-(\d{2})$/;

function pad(n: number, width = 2): string {
  return String(n).padStart(width, "0");
}

function fromUtc(t: number): Day {
  const d = new Date(t);
  return `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
}

/** Universal midnight of `day`: calendar arithmetic without a zone. */
function utcOf(day: Day): number {
  const [, y, m, d] = DAY_SHAPE.exec(day) ?? [];
  return Date.UTC(Number(y), Number(m) - 1, Number(d));
}

/** Whether `text` is a real calendar date in the "YYYY-MM-DD" form. */
export function isDay(text: string): boolean {
  return DAY_SHAPE.test(text) && fromUtc(utcOf(text)) === text;
}

export function addDays(day: Day, n: number): Day {
  return fromUtc(utcOf(day) + n * 86_400_000);
}

/** 0 for Sunday to 6 for Saturday. */
export function weekdayOf(day: Day): number {
  return new Date(utcOf(day)).getUTCDay();
}

/** The Monday of the week (Monday to Sunday) that holds `day`. */
export function mondayOf(day: Day): Day {
  return addDays(day, -((weekdayOf(day) + 6) % 7));
}

/** The 1st of the month `n` months after the month of `day` (before it for negative `n`). */
export function monthStart(day: Day, n = 0): Day {
  const d = new Date(utcOf(day));
  return fromUtc(Date.UTC(d.getUTCFullYear(), d.getUTCMonth() + n, 1));
}

/** 1 January of the year of `day`. */
export function yearStart(day: Day): Day {
  return `${day.slice(0, 4)}-01-01`;
}

/** The calendar day `instant` falls on in `zone`. */
export function dayIn(instant: number, zone: string): Day {
  const w = wallClock(instant, zone);
  return `${pad(w.year, 4)}-${pad(w.month)}-${pad(w.day)}`;
}

/** The instant at which `day` begins (its 00:00) in `zone`, plus `hours` of wall-clock time. */
export function wallTimeOf(day: Day, zone: string, hours = 0): number {
  const d = new Date(utcOf(day) + hours * 3_600_000);
  return instantOf(
    {
      year: d.getUTCFullYear(),
      month: d.getUTCMonth() + 1,
      day: d.getUTCDate(),
      hour: d.getUTCHours(),
      minute: 0,
      second: 0,
    },
    zone,
  );
}

/** The instant at which `day` begins in `zone`. */
export function startOfDay(day: Day, zone: string): number {
  return wallTimeOf(day, zone, 0);
}

/** A date at universal noon, for formatters that should show exactly that date. */
export function noonOf(day: Day): number {
  return utcOf(day) + 12 * 3_600_000;
}
