// The close guard: one screen at a time may hold work that quitting or
// installing an update would lose. Its guard decides whether, and when, such
// an action runs (usually after asking the user).
import { quitApp } from "./app";
import { call, isDesktop, listen } from "./core";
import { ignoreFailure } from "./policies";
import type { Unsubscribe } from "./types";

export type GuardedAction = () => unknown;
/** Receives the action to protect; runs it (now or later) or drops it. */
export type CloseGuard = (action: GuardedAction) => void;

let installed: CloseGuard | null = null;

/**
 * Installs the page's close guard, or removes it with null. The core hears
 * only when the page goes from no guard to a guard or back, so that its tray
 * "Quit" asks the page first; replacing one guard by another tells it nothing.
 */
export function setCloseGuard(guard: CloseGuard | null): void {
  const had = installed !== null;
  installed = guard;
  if (had !== (guard !== null) && isDesktop()) {
    void ignoreFailure(call("set_unsaved_changes", { unsaved: guard !== null }));
  }
}

/** Runs `action` through the installed guard, or at once without one. */
export function runGuarded(action: GuardedAction): void {
  const guard = installed;
  if (guard) guard(action);
  else void action();
}

/**
 * Answers the tray's "Quit" (sent only while a guard is installed): the guard
 * decides, and quits the program when it agrees. Installed once by the root.
 */
export function subscribeQuitRequests(): Unsubscribe {
  return listen("quit-requested", () => runGuarded(quitApp));
}
