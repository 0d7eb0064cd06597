// The tracker's time ranges: which days each covers in the chosen zone, the
// online, idle and offline time over it, and its lines per day or month.
// Days run from their 00:00 to the next 00:00 in the zone; end days are
// exclusive; weeks start on Monday.
import { addDays, dayIn, mondayOf, monthStart, startOfDay, yearStart, type Day } from "../time/days";
import type { DailyRows, Totals } from "./stats";

export type RangeId = "today" | "yesterday" | "thisWeek" | "lastWeek" | "thisMonth" | "lastMonth" | "year" | "all";

export const RANGES: ReadonlyArray<{ id: RangeId; label: string }> = [
  { id: "today", label: "Today" },
  { id: "yesterday", label: "Yesterday" },
  { id: "thisWeek", label: "This Week" },
  { id: "lastWeek", label: "Last Week" },
  { id: "thisMonth", label: "This Month" },
  { id: "lastMonth", label: "Last Month" },
  { id: "year", label: "This Year" },
  { id: "all", label: "All" },
];

export interface RangeDays {
  first: Day;
  /** The day after the last one. */
  end: Day;
}

/** The days of range `id` when it is `today`; `all` starts at the first day with a row. */
export function rangeDays(id: RangeId, today: Day, rows: DailyRows): RangeDays {
  const tomorrow = addDays(today, 1);
  switch (id) {
    case "today":
      return { first: today, end: tomorrow };
    case "yesterday":
      return { first: addDays(today, -1), end: today };
    case "thisWeek":
      return { first: mondayOf(today), end: tomorrow };
    case "lastWeek":
      return { first: addDays(mondayOf(today), -7), end: mondayOf(today) };
    case "thisMonth":
      return { first: monthStart(today), end: tomorrow };
    case "lastMonth":
      return { first: monthStart(today, -1), end: monthStart(today) };
    case "year":
      return { first: yearStart(today), end: tomorrow };
    case "all": {
      const days = [...rows.keys()].filter((d) => d <= today).sort();
      return { first: days[0] ?? today, end: tomorrow };
    }
  }
}

export interface Period extends RangeDays, Totals {
  /** From the first day's 00:00 to the earlier of the end day's 00:00 and now, never below 0. */
  span: number;
  /** The span less online and idle time, never below 0. */
  offline: number;
}

/** Online and idle time of the rows from `first` to before `end`, set against the span of those days until now. */
export function period(days: RangeDays, rows: DailyRows, zone: string, now: number): Period {
  let online = 0;
  let idle = 0;
  for (const [day, totals] of rows) {
    if (day >= days.first && day < days.end) {
      online += totals.online;
      idle += totals.idle;
    }
  }
  const span = Math.max(0, Math.min(startOfDay(days.end, zone), now) - startOfDay(days.first, zone));
  return { ...days, online, idle, span, offline: Math.max(0, span - online - idle) };
}

/** Range `id` as it stands at `now` in `zone`. */
export function summarise(id: RangeId, rows: DailyRows, zone: string, now: number): Period {
  return period(rangeDays(id, dayIn(now, zone), rows), rows, zone, now);
}

/** `part` as a whole percentage of `span`; 0 for an empty span. */
export function share(part: number, span: number): number {
  return span > 0 ? Math.round((part / span) * 100) : 0;
}

/** How a range breaks down below its tiles: by day, or by month for the long ones. */
export function breakdownUnit(id: RangeId): "day" | "month" {
  return id === "year" || id === "all" ? "month" : "day";
}

/**
 * The range's days (or months) from its first up to today, newest first,
 * each with its totals and its span until now. Months are cut to the range.
 */
export function breakdown(id: RangeId, range: RangeDays, rows: DailyRows, zone: string, now: number): Period[] {
  const today = dayIn(now, zone);
  const stop = range.end <= today ? range.end : addDays(today, 1);
  const lines: Period[] = [];
  if (breakdownUnit(id) === "day") {
    for (let day = range.first; day < stop; day = addDays(day, 1)) {
      lines.push(period({ first: day, end: addDays(day, 1) }, rows, zone, now));
    }
  } else {
    for (let month = monthStart(range.first); month < stop; month = monthStart(month, 1)) {
      const first = month < range.first ? range.first : month;
      const next = monthStart(month, 1);
      lines.push(period({ first, end: next < stop ? next : stop }, rows, zone, now));
    }
  }
  return lines.reverse();
}
