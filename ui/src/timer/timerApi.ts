// The work timer's backend calls: the opt-in, segment writes and the loads
// of the tracker screen. Every failure rejects with an Error whose message
// is the sentence to show.
import type { SupabaseClient } from "@supabase/supabase-js";
import { readRange } from "../backend/pages";
import { backendMessage } from "../backend";
import type { Day } from "../time/days";
import type { Status } from "./recorder";
import { parseDaily, parseSegments, type Segment, type Totals } from "./stats";

export const SWITCH_FAILED = "Could not change the Time Tracker.";
export const LOAD_FAILED = "Could not load your time.";

export interface TimerBackend {
  /** Whether the user opted in; a missing row means not. */
  readOptIn(userId: string): Promise<boolean>;
  writeOptIn(userId: string, enabled: boolean): Promise<void>;
  insertSegment(userId: string, segment: { status: Status; start: number; end: number }): Promise<string>;
  updateSegment(id: string, end: number): Promise<void>;
  /** The user's segments that end at or after `from` and start at or before `to`, by start. */
  loadSegments(userId: string, from: number, to: number): Promise<Segment[]>;
  /** Online and idle time per day of `zone`, all days. */
  loadDaily(zone: string): Promise<Map<Day, Totals>>;
}

const iso = (t: number) => new Date(t).toISOString();

function failure(error: unknown, fallback: string): Error {
  return new Error(backendMessage(error, fallback));
}

export function timerBackend(c: SupabaseClient): TimerBackend {
  return {
    async readOptIn(userId) {
      const { data, error } = await c.from("timer_settings").select("enabled").eq("user_id", userId).maybeSingle();
      if (error) throw failure(error, "Could not read the Time Tracker setting.");
      return (data as { enabled?: unknown } | null)?.enabled === true;
    },
    async writeOptIn(userId, enabled) {
      const row = { user_id: userId, enabled, updated_at: new Date().toISOString() };
      const { error } = await c.from("timer_settings").upsert(row, { onConflict: "user_id" });
      if (error) throw failure(error, SWITCH_FAILED);
    },
    async insertSegment(userId, s) {
      const row = { user_id: userId, status: s.status, started_at: iso(s.start), ended_at: iso(s.end) };
      const { data, error } = await c.from("timer_segments").insert(row).select("id").single();
      const id = (data as { id?: unknown } | null)?.id;
      if (error || typeof id !== "string") throw failure(error, "Could not record your time.");
      return id;
    },
    async updateSegment(id, end) {
      const { error } = await c
        .from("timer_segments")
        .update({ ended_at: iso(end) })
        .eq("id", id);
      if (error) throw failure(error, "Could not record your time.");
    },
    async loadSegments(userId, from, to) {
      try {
        return parseSegments(
          await readRange((first, last) =>
            c
              .from("timer_segments")
              .select("id, status, started_at, ended_at")
              .eq("user_id", userId)
              .gte("ended_at", iso(from))
              .lte("started_at", iso(to))
              .order("started_at", { ascending: true })
              .order("id")
              .range(first, last),
          ),
        );
      } catch (error) {
        throw failure(error, LOAD_FAILED);
      }
    },
    async loadDaily(zone) {
      try {
        return parseDaily(await readRange((first, last) => c.rpc("timer_daily", { from_day: null, zone }).order("day").range(first, last)));
      } catch (error) {
        throw failure(error, LOAD_FAILED);
      }
    },
  };
}
