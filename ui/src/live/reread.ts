// Reads that must happen, one at a time: asking again while one runs makes
// exactly one more run after it, and a failed read is tried again with a
// growing pause until one succeeds or the reader stops. Used for a screen's
// reads after every gap (a channel joined again, a connection that came
// back), so that a burst of gaps costs one read, and a failure is not the end.

export type Schedule = (run: () => void, ms: number) => () => void;

export const timers: Schedule = (run, ms) => {
  const timer = setTimeout(run, ms);
  return () => clearTimeout(timer);
};

/** Pauses between tries: 1 s, 2 s, 4 s … up to 30 s. */
export const backoff = (failures: number): number => Math.min(30_000, 1000 * 2 ** Math.max(0, failures - 1));

export class Reread {
  private running = false;
  private again = false;
  private failures = 0;
  private cancelRetry: (() => void) | null = null;
  private stopped = false;

  constructor(
    private readonly read: () => Promise<void>,
    private readonly schedule: Schedule = timers,
    private readonly pause: (failures: number) => number = backoff,
  ) {}

  /** Reads now, or once more after the read that is running. */
  request(): void {
    if (this.stopped) return;
    if (this.running) {
      this.again = true;
      return;
    }
    this.cancelRetry?.();
    this.cancelRetry = null;
    void this.run();
  }

  /** Whether a read has failed and waits to be tried again. */
  get failing(): boolean {
    return this.failures > 0;
  }

  stop(): void {
    this.stopped = true;
    this.cancelRetry?.();
    this.cancelRetry = null;
  }

  private async run(): Promise<void> {
    this.running = true;
    this.again = false;
    let ok = true;
    try {
      await this.read();
    } catch {
      ok = false;
    }
    this.running = false;
    if (this.stopped) return;
    if (ok) {
      this.failures = 0;
      if (this.again) this.request();
      return;
    }
    this.failures++;
    if (this.again) return this.request();
    this.cancelRetry = this.schedule(() => {
      this.cancelRetry = null;
      this.request();
    }, this.pause(this.failures));
  }
}
