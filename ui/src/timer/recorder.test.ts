import { describe, expect, it } from "vitest";
import { BACKDATE_MS, Recorder, WriteQueue, type SegmentWrites, type Status } from "./recorder";

const S = 1000;
const T0 = Date.UTC(2026, 4, 4, 9, 0, 0);

/** The backend's rows, with inserts that fail while `failInserts` is above 0. */
class FakeWrites implements SegmentWrites {
  rows = new Map<string, { status: Status; start: number; end: number }>();
  log: string[] = [];
  failInserts = 0;
  async insert(segment: { status: Status; start: number; end: number }): Promise<string> {
    if (this.failInserts > 0) {
      this.failInserts--;
      this.log.push(`insert failed ${segment.status}`);
      throw new Error("network down");
    }
    const id = `seg${this.rows.size + 1}`;
    this.rows.set(id, { ...segment });
    this.log.push(`insert ${id}`);
    return id;
  }
  async update(id: string, end: number): Promise<void> {
    const row = this.rows.get(id);
    if (!row) throw new Error(`no row ${id}`);
    row.end = end;
    this.log.push(`update ${id}`);
  }
  /** Rows as [status, start, end] in seconds after T0. */
  table(): Array<[Status, number, number]> {
    return [...this.rows.values()].map((r) => [r.status, (r.start - T0) / S, (r.end - T0) / S]);
  }
}

/** A queue that holds its jobs until flushed; a failing job is dropped. */
class FakeQueue {
  jobs: Array<() => Promise<void>> = [];
  enqueue = (job: () => Promise<void>) => void this.jobs.push(job);
  async flush(): Promise<void> {
    while (this.jobs.length) await this.jobs.shift()!().catch(() => undefined);
  }
}

/**
 * A recorder on a fake clock and a fake queue. Times are seconds after T0;
 * every tick's idle reading is its time minus the last input.
 */
function setup() {
  const writes = new FakeWrites();
  const queue = new FakeQueue();
  let stored = 0;
  const recorder = new Recorder(writes, queue.enqueue, () => stored++);
  const tickAt = (seconds: number, lastInput = seconds) => recorder.tick(T0 + seconds * S, seconds - lastInput);
  return {
    writes,
    queue,
    recorder,
    stored: () => stored,
    tickAt,
    /** Ticks every 15 s from `from` to `to`, both included; without `lastInput` someone types at each. */
    ticks(from: number, to: number, lastInput?: number) {
      for (let t = from; t <= to; t += 15) tickAt(t, lastInput ?? t);
    },
  };
}

describe("recorder", () => {
  it("turns five minutes away into one idle segment from the last stored end, and comes back at the noticing tick", async () => {
    const r = setup();
    r.ticks(0, 45);
    r.ticks(60, 345, 50); // last key press at 50 s; away for five minutes
    r.ticks(360, 420); // back, noticed by the tick at 360 s
    await r.queue.flush();
    // The awake segment was stored up to 60 s, after the last input: the idle
    // time starts there, not at 110 s when the tick noticed it.
    expect(r.writes.table()).toEqual([
      ["awake", 0, 60],
      ["idle", 60, 360],
      ["awake", 360, 420],
    ]);
    expect(r.recorder.current).toMatchObject({ status: "awake", start: T0 + 360 * S, end: T0 + 420 * S });
  });

  it("starts idle time at the last input when that is later than the stored end", async () => {
    const r = setup();
    r.tickAt(0);
    // The page stalled for 100 s (not yet a gap); the input stopped at 30 s.
    r.tickAt(100, 30);
    await r.queue.flush();
    expect(r.writes.table()).toEqual([
      ["awake", 0, 30],
      ["idle", 30, 100],
    ]);
  });

  it("backdates an idle segment that opens by at most two minutes", async () => {
    const r = setup();
    r.recorder.tick(T0, 600);
    await r.queue.flush();
    expect(r.writes.table()).toEqual([["idle", -BACKDATE_MS / S, 0]]);
  });

  it("keeps each segment to twelve hours: a day left idle is two, end to start", async () => {
    const r = setup();
    r.ticks(0, 30);
    r.ticks(45, 24 * 3600 + 60, 30);
    await r.queue.flush();
    const rows = r.writes.table();
    expect(rows.map(([status]) => status)).toEqual(["awake", "idle", "idle", "idle"]);
    for (const [, start, end] of rows) expect(end - start).toBeLessThanOrEqual(12 * 3600);
    for (let i = 1; i < rows.length; i++) expect(rows[i]![1]).toBe(rows[i - 1]![2]);
  });

  it("closes the segment at the last tick before an hour of sleep and leaves the hour without a segment", async () => {
    const r = setup();
    r.ticks(0, 600);
    r.ticks(600 + 3600, 600 + 3600 + 60); // asleep for an hour, busy again on waking
    await r.queue.flush();
    expect(r.writes.table()).toEqual([
      ["awake", 0, 600],
      ["awake", 4200, 4260],
    ]);
  });

  it("inserts a segment again at its next store when the insert failed, then updates that row", async () => {
    const r = setup();
    r.writes.failInserts = 1;
    r.ticks(0, 45);
    await r.queue.flush();
    expect(r.writes.rows.size).toBe(0);
    r.ticks(60, 120);
    await r.queue.flush();
    expect(r.writes.log).toEqual(["insert failed awake", "insert seg1", "update seg1"]);
    expect(r.writes.table()).toEqual([["awake", 0, 120]]);
    expect(r.stored()).toBe(2);
  });

  it("keeps a segment's insert before its updates when they wait in the queue together", async () => {
    const r = setup();
    r.ticks(0, 60);
    r.recorder.close(T0 + 70 * S);
    // Nothing has run yet: the insert, the store at 60 s and the close wait in order.
    expect(r.queue.jobs).toHaveLength(3);
    await r.queue.flush();
    expect(r.writes.log).toEqual(["insert seg1", "update seg1", "update seg1"]);
    expect(r.writes.table()).toEqual([["awake", 0, 70]]);
    expect(r.recorder.current).toBeNull();
  });

  it("never closes a segment before its stored end", async () => {
    const r = setup();
    r.ticks(0, 60);
    r.recorder.close(T0 + 10 * S);
    await r.queue.flush();
    expect(r.writes.table()).toEqual([["awake", 0, 60]]);
  });
});

describe("write queue", () => {
  it("runs jobs strictly one after another and goes on past a failure", async () => {
    const queue = new WriteQueue();
    const done: string[] = [];
    let release!: () => void;
    queue.enqueue(() => new Promise<void>((ok) => (release = ok)).then(() => void done.push("first")));
    queue.enqueue(async () => {
      throw new Error("refused");
    });
    queue.enqueue(async () => void done.push("third"));
    await Promise.resolve();
    expect(done).toEqual([]);
    release();
    await queue.drained();
    expect(done).toEqual(["first", "third"]);
  });
});
