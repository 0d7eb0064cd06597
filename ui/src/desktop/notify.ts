// Desktop notifications raised by the interface.
import { call, isDesktop } from "./core";
import { ignoreFailure } from "./policies";

/**
 * Shows a desktop notification; a click comes back as "notification-clicked"
 * with `target`. Outside the program, and on failure, nothing happens.
 */
export async function notifyDesktop(title: string, body: string, target: string | null = null): Promise<void> {
  if (!isDesktop()) return;
  await ignoreFailure(call("notify", { title, body, target, picture: null }));
}
