// Bursts of the same signal (someone typing, a presence that flickers) reach
// a screen at most once per interval per key: the first at once, then the
// latest one when the interval ends. Nothing queues: a key holds one value.
import { timers, type Schedule } from "./reread";

export class KeyedThrottle<V> {
  private readonly waiting = new Map<string, { value: V; pending: boolean; cancel: () => void }>();

  constructor(
    private readonly intervalMs: number,
    private readonly apply: (key: string, value: V) => void,
    private readonly schedule: Schedule = timers,
  ) {}

  push(key: string, value: V): void {
    const held = this.waiting.get(key);
    if (held) {
      held.value = value;
      held.pending = true;
      return;
    }
    this.apply(key, value);
    this.hold(key, value);
  }

  /** Forgets what is held for `key`, without applying it (the burst ended otherwise). */
  forget(key: string): void {
    this.waiting.get(key)?.cancel();
    this.waiting.delete(key);
  }

  /** Forgets everything held, without applying it. */
  clear(): void {
    for (const held of this.waiting.values()) held.cancel();
    this.waiting.clear();
  }

  private hold(key: string, value: V): void {
    const entry = { value, pending: false, cancel: () => {} };
    entry.cancel = this.schedule(() => {
      this.waiting.delete(key);
      if (!entry.pending) return;
      this.apply(key, entry.value);
      this.hold(key, entry.value);
    }, this.intervalMs);
    this.waiting.set(key, entry);
  }
}
