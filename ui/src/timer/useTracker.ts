// What the Tracker screen shows: the chosen zone and range, the segments
// since yesterday and the per-day rows, loaded while the screen shows and
// again after every stored write, zone change and reconnection.
import { useEffect, useMemo, useState } from "react";
import { backend } from "../backend";
import { useConnection } from "../connection/connection";
import { readStored, writeStored } from "../session/model";
import { addDays, dayIn, startOfDay, type Day } from "../time/days";
import { isValidZone, localZone } from "../time/zones";
import type { RangeId } from "./ranges";
import { withLive, withToday, type DailyRows, type Segment, type Totals } from "./stats";
import type { TimerState } from "./store";
import { LOAD_FAILED, timerBackend } from "./timerApi";

export const KEY_TIMER_ZONE = "tallowin.timer-zone";

/** The stored zone when it is one the platform knows, else the local zone. */
export function storedZone(): string {
  const zone = readStored(KEY_TIMER_ZONE);
  return zone && isValidZone(zone) ? zone : localZone();
}

interface Loaded {
  zone: string;
  segments: Segment[];
  rows: Map<Day, Totals>;
}

export interface TrackerView {
  zone: string;
  chooseZone: (zone: string) => void;
  range: RangeId;
  chooseRange: (range: RangeId) => void;
  /** The time the figures are taken at. */
  now: number;
  /** The segments since yesterday with the live one; null until loaded for this zone. */
  segments: Segment[] | null;
  /** Per-day rows with today's from the segments; null until loaded for this zone. */
  rows: DailyRows | null;
  error: string | null;
  retry: () => void;
}

const REFRESH_MS = 15_000;

export function useTracker(userId: string | undefined, timer: TimerState, showing: boolean): TrackerView {
  const { epoch } = useConnection();
  const [zone, setZone] = useState(storedZone);
  const [range, chooseRange] = useState<RangeId>("today");
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [now, setNow] = useState(Date.now);

  useEffect(() => {
    const c = backend();
    if (!showing || !userId || !c) return;
    let current = true;
    const api = timerBackend(c);
    const at = Date.now();
    const since = startOfDay(addDays(dayIn(at, zone), -1), zone);
    Promise.all([api.loadSegments(userId, since, at), api.loadDaily(zone)]).then(
      ([segments, rows]) => {
        if (!current) return;
        setLoaded({ zone, segments, rows });
        setError(null);
        setNow(Date.now());
      },
      (e: unknown) => current && setError(e instanceof Error && e.message ? e.message : LOAD_FAILED),
    );
    return () => {
      current = false;
    };
  }, [showing, userId, zone, timer.writes, epoch, attempt]);

  // The figures move on with the clock (and with each tick of the recorder).
  useEffect(() => {
    if (!showing) return;
    setNow(Date.now());
    const t = setInterval(() => setNow(Date.now()), REFRESH_MS);
    return () => clearInterval(t);
  }, [showing, timer.live]);

  const live = timer.live;
  const fresh = loaded && loaded.zone === zone ? loaded : null;
  const segments = useMemo(
    () => (fresh ? withLive(fresh.segments, live && { id: live.id, status: live.status, start: live.start, end: live.end }) : null),
    [fresh, live],
  );
  const rows = useMemo(() => (fresh && segments ? withToday(fresh.rows, segments, zone, now) : null), [fresh, segments, zone, now]);

  return {
    zone,
    chooseZone: (next) => {
      if (!isValidZone(next)) return;
      writeStored(KEY_TIMER_ZONE, next);
      setZone(next);
    },
    range,
    chooseRange,
    now,
    segments,
    rows,
    error,
    retry: () => setAttempt((n) => n + 1),
  };
}
