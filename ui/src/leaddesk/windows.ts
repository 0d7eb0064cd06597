// Which rows the desk and its notifier hold: windows around now, so that a
// read stays the same size however long the organisation's history grows,
// and the pages that reach back past them on request. Each window is a rule
// for a row (is it inside?) and the same rule as a filter of the backend's
// query language, so that a read and the live rows agree on what it covers.
import { isFinished, type Task } from "./tasks";
import type { DeskEvent } from "./events";

const MINUTE = 60_000;
const DAY = 86_400_000;

/** Finished tasks stay in the desk's window this long after their last change. */
export const FINISHED_DAYS = 30;
/** One-off events in the schedule's window: ending after this many days ago … */
export const EVENTS_BACK_DAYS = 7;
/** … and starting before this many days ahead. Daily events are always in. */
export const EVENTS_AHEAD_DAYS = 60;
/**
 * The notifier's events: the user's next day (the longest alarm is a day
 * ahead), a little more so that the window read every few minutes always
 * covers it, and the few minutes behind that a tick looks back over.
 */
export const ALARM_AHEAD_MS = DAY + 15 * MINUTE;
export const ALARM_BACK_MS = 10 * MINUTE;
/** Rows one page of history brings. */
export const HISTORY_PAGE = 200;

const iso = (t: number) => new Date(t).toISOString();
const at = (text: string | null) => (text ? Date.parse(text) : NaN);

/** Open tasks, and finished ones changed since `finishedSince`. */
export interface TaskWindow {
  finishedSince: string;
}

export const taskWindow = (now: number): TaskWindow => ({ finishedSince: iso(now - FINISHED_DAYS * DAY) });

export const inTaskWindow = (t: Pick<Task, "status" | "updatedAt">, w: TaskWindow) => !isFinished(t) || at(t.updatedAt) >= at(w.finishedSince);

/** The window as an `or` filter. */
export const taskWindowFilter = (w: TaskWindow) => `status.in.(todo,doing),updated_at.gte.${w.finishedSince}`;

/** Daily events, and one-off events that end after `from` and start before `to`. */
export interface EventWindow {
  from: string;
  to: string;
}

export const eventWindow = (now: number): EventWindow => ({ from: iso(now - EVENTS_BACK_DAYS * DAY), to: iso(now + EVENTS_AHEAD_DAYS * DAY) });

export const alarmWindow = (now: number): EventWindow => ({ from: iso(now - ALARM_BACK_MS), to: iso(now + ALARM_AHEAD_MS) });

export function inEventWindow(e: Pick<DeskEvent, "repeat" | "startsAt" | "endsAt">, w: EventWindow): boolean {
  if (e.repeat === "daily") return true;
  return at(e.endsAt) > at(w.from) && at(e.startsAt) < at(w.to);
}

export const eventWindowFilter = (w: EventWindow) => `repeat.eq.daily,and(ends_at.gt.${w.from},starts_at.lt.${w.to})`;

/** The events the notifier follows: those the user takes part in, in its window. */
export const isAlarmEvent = (e: DeskEvent, me: string, w: EventWindow) => e.participantIds.includes(me) && inEventWindow(e, w);

/** Where a page of history goes on from: the last row of the page before. */
export interface Cursor {
  at: string;
  id: string;
}

/**
 * Rows before the cursor in the order (`column` descending, id descending),
 * as an `or` filter: ties on the time are told apart by the id, so no row
 * slips between two pages.
 */
export const beforeCursor = (column: string, c: Cursor) => `${column}.lt.${c.at},and(${column}.eq.${c.at},id.lt.${c.id})`;

/** What paging back through history has reached. */
export interface Paging {
  /** Rows history pages brought. */
  loaded: number;
  /** Whether older rows may remain. */
  more: boolean;
  loading: boolean;
  error: string | null;
  /** For events: the earliest start the held one-off events reach back to (none before the first page). */
  reach: string | null;
}

export const NO_PAGES: Paging = { loaded: 0, more: true, loading: false, error: null, reach: null };
