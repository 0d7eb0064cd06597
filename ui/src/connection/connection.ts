// The page's one connection monitor and a React hook onto it.
import { useSyncExternalStore } from "react";
import { backendConfig, healthUrl, renewRealtime } from "../backend";
import { ConnectionMonitor, type ConnectionState } from "./monitor";

let monitor: ConnectionMonitor | null = null;

/** How often the page looks at the wall clock for a sleep it missed. */
const WAKE_TICK_MS = 5_000;
/** A tick this much later than due means the computer slept (timers stop meanwhile). */
const WAKE_GAP_MS = 30_000;

/**
 * Calls `onWake` when the computer wakes from sleep: a timer that fires far
 * later than it was due. Returns what stops it.
 */
export function watchWake(onWake: () => void, now: () => number = Date.now): () => void {
  let last = now();
  const timer = setInterval(() => {
    const at = now();
    if (at - last > WAKE_TICK_MS + WAKE_GAP_MS) onWake();
    last = at;
  }, WAKE_TICK_MS);
  return () => clearInterval(timer);
}

export function connectionMonitor(): ConnectionMonitor {
  if (monitor) return monitor;
  monitor = new ConnectionMonitor({
    healthUrl: healthUrl(),
    apiKey: backendConfig()?.key ?? "",
    fetch: (input, init) => fetch(input, init),
    now: () => performance.now(),
    platformOnline: () => navigator.onLine,
    network: (navigator as Navigator & { connection?: EventTarget & { downlink?: number } }).connection ?? null,
    win: window,
    doc: document,
    // Back from an outage: a fresh socket, on which every topic joins again
    // and every screen reads what it missed.
    onReconnect: () => void renewRealtime(),
  });
  const created = monitor;
  // A socket may not survive a sleep although nothing reported it closed.
  watchWake(() => {
    void created.check();
    void renewRealtime();
  });
  return monitor;
}

export function useConnection(): ConnectionState {
  const m = connectionMonitor();
  return useSyncExternalStore(
    (notify) => m.subscribe(notify),
    () => m.current,
  );
}
