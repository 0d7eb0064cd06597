// The timeline of one day: the day's window in the zone (23 or 25 hours on a
// clock change), a bar per segment placed by its share of that window, the
// hour marks, and the periods of the day newest first.
import { addDays, startOfDay, wallTimeOf, type Day } from "../time/days";
import { overlap, type Segment } from "./stats";

/** The narrowest bar, in percent of the day, so that a short segment still shows. */
export const MIN_BAR_PERCENT = 0.15;

export const MARK_HOURS = [0, 6, 12, 18, 24] as const;

export interface DayWindow {
  start: number;
  end: number;
}

/** From `day`'s 00:00 to the next day's 00:00 in `zone`. */
export function dayWindow(day: Day, zone: string): DayWindow {
  return { start: startOfDay(day, zone), end: startOfDay(addDays(day, 1), zone) };
}

export interface Bar {
  segment: Segment;
  /** Percent of the day before the bar. */
  left: number;
  /** Percent of the day the bar covers, at least MIN_BAR_PERCENT. */
  width: number;
}

/** One bar per segment that overlaps the day, clamped to it. */
export function timelineBars(segments: readonly Segment[], day: DayWindow): Bar[] {
  const length = day.end - day.start;
  if (length <= 0) return [];
  return segments
    .filter((s) => s.end > day.start && s.start < day.end)
    .map((segment) => {
      const width = Math.max(MIN_BAR_PERCENT, (overlap(segment, day.start, day.end) / length) * 100);
      // A widened bar at the day's very end moves left rather than out of the day.
      const left = Math.min(((Math.max(segment.start, day.start) - day.start) / length) * 100, 100 - width);
      return { segment, left, width };
    });
}

/** Where the wall-clock hours 0, 6, 12, 18 and 24 fall on the day, in percent. */
export function hourMarks(day: Day, zone: string): Array<{ hour: number; left: number }> {
  const window = dayWindow(day, zone);
  const length = window.end - window.start;
  return MARK_HOURS.map((hour) => ({
    hour,
    left: length > 0 ? ((wallTimeOf(day, zone, hour) - window.start) / length) * 100 : 0,
  }));
}

export interface DayPeriod {
  segment: Segment;
  /** The part of the segment inside the day. */
  start: number;
  end: number;
}

/** The segments that overlap the day, cut to it, newest first. */
export function dayPeriods(segments: readonly Segment[], day: DayWindow): DayPeriod[] {
  return segments
    .filter((s) => s.end > day.start && s.start < day.end)
    .map((segment) => ({ segment, start: Math.max(segment.start, day.start), end: Math.min(segment.end, day.end) }))
    .sort((a, b) => b.start - a.start || b.end - a.end);
}
