// Seconds since the user's last input: the computer's own reading from the
// core, or, where that is unknown, the last input the page itself saw.

const PAGE_INPUT = ["mousemove", "mousedown", "keydown", "wheel", "touchstart"] as const;

export interface IdleSource {
  /** Whole seconds without input, never below 0. */
  read(): Promise<number>;
  dispose(): void;
}

/**
 * `core` gives the computer's reading or null when it has none; `target`
 * is where the page's own input is heard.
 */
export function idleSource(core: () => Promise<number | null>, target: EventTarget, now: () => number = Date.now): IdleSource {
  let lastInput = now();
  const heard = () => {
    lastInput = now();
  };
  for (const type of PAGE_INPUT) target.addEventListener(type, heard, { capture: true, passive: true });
  return {
    async read() {
      const seconds = await core().catch(() => null);
      return seconds ?? Math.max(0, Math.floor((now() - lastInput) / 1000));
    },
    dispose() {
      for (const type of PAGE_INPUT) target.removeEventListener(type, heard, { capture: true });
    },
  };
}
