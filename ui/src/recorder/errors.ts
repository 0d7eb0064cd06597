// The sentences the recorder shows when a device or a step fails.

export const NO_SCREEN_CHOSEN = "No screen was chosen, so the recording did not start.";

/** A failure's own message, or `sentence` when it has none. */
export function messageOf(error: unknown, sentence: string): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" && message.trim() ? message : sentence;
}

const nameOf = (error: unknown) => (error as { name?: unknown } | null)?.name;

/** What a failed request for the screen or the microphone says. */
export function deviceMessage(error: unknown, thing: "screen" | "microphone"): string {
  switch (nameOf(error)) {
    case "NotAllowedError":
    case "SecurityError":
      return `Tallowin was not allowed to use the ${thing}.`;
    case "NotFoundError":
    case "OverconstrainedError":
      // Asked for exactly the remembered microphone, which is gone.
      return `No ${thing} was found.`;
    case "NotReadableError":
      return `The ${thing} is busy or blocked. Close other apps using it and try again.`;
    default:
      return messageOf(error, `Could not use the ${thing}.`);
  }
}

/**
 * What a failed request to share the screen says. Closing the picker is a
 * refusal; WebKitGTK reports it as an unmet constraint, since it is then left
 * without any screen (the only constraint asked for, 30 frames per second at
 * most, fits every screen).
 */
export function screenMessage(error: unknown): string {
  const name = nameOf(error);
  if (name === "NotAllowedError" || name === "AbortError" || name === "OverconstrainedError") return NO_SCREEN_CHOSEN;
  return deviceMessage(error, "screen");
}
