// The work timer of the signed-in user: whether tracking is on (always for
// leads, else the user's opt-in) and the recorder that runs while it is.
// One store per signed-in user; it lives as long as the main shell does.
import { errorText } from "../backend";
import { Recorder, TICK_MS, WriteQueue, type LiveSegment } from "./recorder";
import { SWITCH_FAILED, type TimerBackend } from "./timerApi";

export interface TimerState {
  lead: boolean;
  /** The user's opt-in; null until it has been read. */
  optedIn: boolean | null;
  /** The segment being recorded, or null. */
  live: LiveSegment | null;
  /** Grows with every write the backend accepted. */
  writes: number;
}

export function trackingEnabled(state: TimerState): boolean {
  return state.lead || state.optedIn === true;
}

export interface TimerDeps {
  api: TimerBackend;
  /** Seconds since the last input. */
  idle: () => Promise<number>;
  now?: () => number;
  /** Runs `fn` every `ms` until the returned function is called. */
  every?: (ms: number, fn: () => void) => () => void;
}

const repeat = (ms: number, fn: () => void) => {
  const timer = setInterval(fn, ms);
  return () => clearInterval(timer);
};

interface Run {
  recorder: Recorder;
  cancel: () => void;
  /** A tick is waiting for its idle reading; the next one is skipped. */
  ticking: boolean;
}

export class TimerStore {
  private state: TimerState;
  private readonly listeners = new Set<() => void>();
  private readonly queue = new WriteQueue();
  private readonly now: () => number;
  private readonly every: (ms: number, fn: () => void) => () => void;
  private run: Run | null = null;
  private stopped = false;
  /** Grows with each switch, so that only the latest one's failure is put back. */
  private switches = 0;

  constructor(
    private readonly userId: string,
    lead: boolean,
    private readonly deps: TimerDeps,
  ) {
    this.now = deps.now ?? Date.now;
    this.every = deps.every ?? repeat;
    this.state = { lead, optedIn: null, live: null, writes: 0 };
  }

  get current(): TimerState {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  private set(change: Partial<TimerState>): void {
    this.state = { ...this.state, ...change };
    this.sync();
    for (const listener of [...this.listeners]) listener();
  }

  /** Reads the opt-in; a failure counts as not opted in. Leads are tracked from the start. */
  async start(): Promise<void> {
    this.sync();
    const switches = this.switches;
    const optedIn = await this.deps.api.readOptIn(this.userId).catch(() => false);
    if (!this.stopped && switches === this.switches) this.set({ optedIn });
  }

  setLead(lead: boolean): void {
    if (lead !== this.state.lead) this.set({ lead });
  }

  /**
   * Turns tracking on or off for a non-lead at once and saves the choice;
   * when saving fails the choice is put back and the promise rejects with
   * the sentence to show.
   */
  async setEnabled(enabled: boolean): Promise<void> {
    if (this.state.lead || this.stopped) return;
    const switches = ++this.switches;
    const before = this.state.optedIn;
    this.set({ optedIn: enabled });
    try {
      await this.deps.api.writeOptIn(this.userId, enabled);
    } catch (error) {
      if (switches === this.switches && !this.stopped) this.set({ optedIn: before });
      throw new Error(errorText(error) || SWITCH_FAILED, { cause: error });
    }
  }

  /**
   * Stops for good (window closing, sign-out, the shell going away): ends
   * the live segment now and resolves once every queued write has run.
   */
  stop(): Promise<void> {
    this.stopped = true;
    this.sync();
    return this.queue.drained();
  }

  /** Starts or stops the recorder to match whether tracking is on. */
  private sync(): void {
    const wanted = !this.stopped && trackingEnabled(this.state);
    if (wanted && !this.run) {
      const recorder = new Recorder(
        {
          insert: (segment) => this.deps.api.insertSegment(this.userId, segment),
          update: (id, end) => this.deps.api.updateSegment(id, end),
        },
        this.queue.enqueue,
        // A write may have given the live segment its id: publish that too.
        () => this.set({ writes: this.state.writes + 1, live: this.run?.recorder.current ?? null }),
        (live) => this.set({ live }),
      );
      const run: Run = { recorder, cancel: () => {}, ticking: false };
      this.run = run;
      run.cancel = this.every(TICK_MS, () => void this.tick(run));
      void this.tick(run);
    } else if (!wanted && this.run) {
      const { recorder, cancel } = this.run;
      this.run = null;
      cancel();
      recorder.close(this.now());
    }
  }

  private async tick(run: Run): Promise<void> {
    if (run.ticking) return;
    run.ticking = true;
    try {
      const idle = await this.deps.idle();
      // Stopped while the reading was on its way: that run is over.
      if (this.run === run) run.recorder.tick(this.now(), idle);
    } finally {
      run.ticking = false;
    }
  }
}
