// The tracker's data: stored segments and per-day totals as read from the
// backend, and today's totals computed from the segments themselves (the
// live one included), so that today moves with every tick.
import { addDays, dayIn, isDay, startOfDay, type Day } from "../time/days";
import type { Status } from "./recorder";

export interface Segment {
  /** Null for a live segment not stored yet. */
  id: string | null;
  status: Status;
  start: number;
  end: number;
}

/** Milliseconds online and idle. */
export interface Totals {
  online: number;
  idle: number;
}

export type DailyRows = ReadonlyMap<Day, Totals>;

function record(value: unknown): Record<string, unknown> | null {
  return value && typeof value === "object" ? (value as Record<string, unknown>) : null;
}

/** Segment rows (`id, status, started_at, ended_at`); malformed rows are left out. */
export function parseSegments(rows: unknown): Segment[] {
  if (!Array.isArray(rows)) return [];
  const out: Segment[] = [];
  for (const item of rows) {
    const r = record(item);
    if (!r || typeof r.id !== "string" || (r.status !== "awake" && r.status !== "idle")) continue;
    const start = typeof r.started_at === "string" ? Date.parse(r.started_at) : NaN;
    const end = typeof r.ended_at === "string" ? Date.parse(r.ended_at) : NaN;
    if (Number.isNaN(start) || Number.isNaN(end) || end < start) continue;
    out.push({ id: r.id, status: r.status, start, end });
  }
  return out;
}

function seconds(value: unknown): number | null {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() ? Number(value) : NaN;
  return Number.isFinite(n) && n >= 0 ? n : null;
}

/** `timer_daily` rows (`day`, `awake_seconds`, `idle_seconds`, numbers or texts) as milliseconds per day. */
export function parseDaily(rows: unknown): Map<Day, Totals> {
  const out = new Map<Day, Totals>();
  if (!Array.isArray(rows)) return out;
  for (const item of rows) {
    const r = record(item);
    const day = r && typeof r.day === "string" ? r.day.slice(0, 10) : "";
    const awake = r ? seconds(r.awake_seconds) : null;
    const idle = r ? seconds(r.idle_seconds) : null;
    if (!isDay(day) || awake === null || idle === null) continue;
    out.set(day, { online: awake * 1000, idle: idle * 1000 });
  }
  return out;
}

/** The loaded segments with the live one in place of its stored copy, or added. */
export function withLive(loaded: readonly Segment[], live: Segment | null): Segment[] {
  if (!live) return [...loaded];
  const i = live.id === null ? -1 : loaded.findIndex((s) => s.id === live.id);
  if (i < 0) return [...loaded, live];
  const out = [...loaded];
  out[i] = live;
  return out;
}

/** How much of `segment` lies between `from` and `to`. */
export function overlap(segment: Segment, from: number, to: number): number {
  return Math.max(0, Math.min(segment.end, to) - Math.max(segment.start, from));
}

/** Online and idle time of `segments` between `from` and `to`. */
export function totalsWithin(segments: readonly Segment[], from: number, to: number): Totals {
  const totals = { online: 0, idle: 0 };
  for (const s of segments) {
    if (s.status === "awake") totals.online += overlap(s, from, to);
    else totals.idle += overlap(s, from, to);
  }
  return totals;
}

/**
 * The backend's rows with today's replaced by what `segments` give between
 * today's 00:00 in `zone` and the earlier of tomorrow's 00:00 and now.
 */
export function withToday(rows: DailyRows, segments: readonly Segment[], zone: string, now: number): Map<Day, Totals> {
  const today = dayIn(now, zone);
  const from = startOfDay(today, zone);
  const to = Math.min(startOfDay(addDays(today, 1), zone), now);
  const out = new Map(rows);
  const totals = totalsWithin(segments, from, to);
  if (totals.online > 0 || totals.idle > 0) out.set(today, totals);
  else out.delete(today);
  return out;
}
