// Helpers for the core's own application commands.
import { call, isDesktop } from "./core";
import { ignoreFailure, withFallback } from "./policies";

/**
 * Whole seconds since the user's last keyboard or mouse input anywhere on the
 * computer, or null when that is unknown (outside the desktop program, when
 * the session cannot tell, or when the call fails).
 */
export async function idleSeconds(): Promise<number | null> {
  if (!isDesktop()) return null;
  const result = await withFallback(call("idle_seconds"), null);
  return typeof result === "number" && Number.isFinite(result) && result >= 0 ? Math.floor(result) : null;
}

/**
 * Ends the program (exit code 0). The caller runs its own unsaved-changes
 * guard first; a failure leaves the program running and is ignored.
 */
export async function quitApp(): Promise<void> {
  if (!isDesktop()) return;
  await ignoreFailure(call("quit_app"));
}
