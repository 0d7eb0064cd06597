// The recorder: turns ticks (a time and the seconds since the last input)
// into online ("awake") and idle segments, and stores them through a write
// queue. Pure state machine: the caller brings the clock, the idle reading
// and the queue, and drives the ticks.
//
// Rules of a tick:
//   1. A gap of more than GAP_MS since the previous tick (the computer slept,
//      the page stalled) closes the live segment at the previous tick.
//   2. 60 seconds or more without input is idle, less is awake.
//   3. With no live segment, one opens: idle ones backdated to the last input
//      but never more than BACKDATE_MS, awake ones at now.
//   4. A change of status closes the live segment at the boundary (idle:
//      the last input, never before what is already stored; awake: now) and
//      opens the next there.
//   5. Otherwise the live segment grows to now and is stored again once its
//      stored end is STORE_EVERY_MS old; a segment that has lasted
//      MAX_SEGMENT_MS closes and the next opens there (the backend keeps a
//      segment to a day at most, so a weekend left idle is several).

export type Status = "awake" | "idle";

export const TICK_MS = 15_000;
export const IDLE_AFTER_SECONDS = 60;
export const STORE_EVERY_MS = 60_000;
export const GAP_MS = 120_000;
export const BACKDATE_MS = 120_000;
export const MAX_SEGMENT_MS = 12 * 3_600_000;

export interface LiveSegment {
  /** The backend's id; null until an insert succeeded. */
  id: string | null;
  status: Status;
  start: number;
  end: number;
  /** The end last handed to the queue. */
  storedEnd: number;
  /** When it was last handed to the queue; 0 for never. */
  storeTime: number;
}

export interface SegmentWrites {
  /** Inserts a segment and resolves with its id; rejects on failure. */
  insert(segment: { status: Status; start: number; end: number }): Promise<string>;
  /** Moves a stored segment's end; rejects on failure. */
  update(id: string, end: number): Promise<void>;
}

/** Runs jobs strictly one after another; a job that fails is dropped. */
export type Enqueue = (job: () => Promise<void>) => void;

export class Recorder {
  private live: LiveSegment | null = null;
  private previousTick: number | null = null;

  /**
   * `onWrite` runs after each write that the backend accepted; `onChange`
   * after each tick and close, with the live segment (a copy) or null.
   */
  constructor(
    private readonly writes: SegmentWrites,
    private readonly enqueue: Enqueue,
    private readonly onWrite: () => void = () => {},
    private readonly onChange: (live: LiveSegment | null) => void = () => {},
  ) {}

  /** A copy of the live segment, or null. */
  get current(): LiveSegment | null {
    return this.live ? { ...this.live } : null;
  }

  tick(now: number, idleSeconds: number): void {
    if (this.previousTick !== null && now - this.previousTick > GAP_MS) this.closeAt(this.previousTick);
    this.previousTick = now;

    const status: Status = idleSeconds >= IDLE_AFTER_SECONDS ? "idle" : "awake";
    const inputStop = now - idleSeconds * 1000;
    const live = this.live;
    if (!live) {
      this.open(status, status === "idle" ? Math.max(inputStop, now - BACKDATE_MS) : now, now, now);
    } else if (live.status !== status) {
      const boundary = status === "idle" ? Math.max(inputStop, live.start, live.storedEnd) : Math.max(now, live.storedEnd);
      this.closeAt(boundary);
      this.open(status, boundary, now, now);
    } else if (now - live.start >= MAX_SEGMENT_MS) {
      const boundary = live.start + MAX_SEGMENT_MS;
      this.closeAt(boundary);
      this.open(status, boundary, now, now);
    } else {
      live.end = now;
      if (now - live.storeTime >= STORE_EVERY_MS) this.store(live, now);
    }
    this.onChange(this.current);
  }

  /** Ends the live segment at `at` (never before what is stored or its start) and stores it. */
  close(at: number): void {
    if (!this.live) return;
    this.closeAt(at);
    this.onChange(null);
  }

  private closeAt(at: number): void {
    const live = this.live;
    if (!live) return;
    live.end = Math.max(at, live.storedEnd, live.start);
    this.store(live, at);
    this.live = null;
  }

  private open(status: Status, start: number, end: number, now: number): void {
    const segment: LiveSegment = { id: null, status, start, end, storedEnd: start, storeTime: 0 };
    this.live = segment;
    this.store(segment, now);
  }

  private store(segment: LiveSegment, now: number): void {
    segment.storedEnd = segment.end;
    segment.storeTime = now;
    const end = segment.storedEnd;
    // The id is read when the job runs: by then an earlier insert of the same
    // segment has finished, and one that failed left it null to insert again.
    this.enqueue(async () => {
      if (segment.id === null) segment.id = await this.writes.insert({ status: segment.status, start: segment.start, end });
      else await this.writes.update(segment.id, end);
      this.onWrite();
    });
  }
}

/** A queue that runs jobs one after another; failures are dropped and the queue goes on. */
export class WriteQueue {
  private tail: Promise<void> = Promise.resolve();

  readonly enqueue: Enqueue = (job) => {
    this.tail = this.tail.then(job).catch(() => undefined);
  };

  /** Resolves once every job queued so far has run. */
  drained(): Promise<void> {
    return this.tail;
  }
}
