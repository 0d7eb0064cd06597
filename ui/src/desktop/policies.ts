// The three ways a helper treats a failed core call. Failures from the core
// arrive as plain strings: the sentence to show the user, as written.

/** Ignore: the outcome does not matter to the caller. */
export async function ignoreFailure(work: Promise<unknown>): Promise<void> {
  try {
    await work;
  } catch {
    // Deliberately ignored.
  }
}

/** Fall back: a failure yields `fallback` instead. */
export async function withFallback<T>(work: Promise<T>, fallback: T): Promise<T> {
  try {
    return await work;
  } catch {
    return fallback;
  }
}

/**
 * Turns a failure into an Error for the screen to show: the core's own
 * sentence when the failure is a string, otherwise `sentence`.
 */
export function failureError(failure: unknown, sentence: string): Error {
  return new Error(typeof failure === "string" && failure.length > 0 ? failure : sentence);
}

/** Surface: a failure rejects with an Error made by failureError. */
export async function surfaceFailure<T>(work: Promise<T>, sentence: string): Promise<T> {
  try {
    return await work;
  } catch (failure) {
    throw failureError(failure, sentence);
  }
}
