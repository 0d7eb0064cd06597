// The page's heartbeat: the core restarts the program when a page on screen
// stops beating for 45 s.
import { call, isDesktop } from "./core";
import { ignoreFailure } from "./policies";

export const WATCHDOG_BEAT_MS = 5000;

/**
 * Beats once now and then every 5 s inside the desktop program, ignoring
 * failures. Returns a function that stops the beat (a no-op outside).
 */
export function startWatchdogBeat(): () => void {
  if (!isDesktop()) return () => {};
  const beat = () => void ignoreFailure(call("watchdog_beat"));
  beat();
  const timer = setInterval(beat, WATCHDOG_BEAT_MS);
  return () => clearInterval(timer);
}
