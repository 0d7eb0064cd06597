// Answers that refuse the session itself: a 401 from the database or file
// storage means the access token is no longer honoured (the session was
// ended, or the token ran out while the computer slept). Whoever keeps the
// session hears of each and finds out which it is.
const listeners = new Set<() => void>();

/** Calls `listener` after each refused request until the returned function is called. */
export function onSessionRefused(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

function refusesSession(url: string, status: number): boolean {
  if (status !== 401) return false;
  try {
    return /\/(rest|storage)\/v1\//.test(new URL(url).pathname);
  } catch {
    return false;
  }
}

/** Wraps `base` so that every refused request is told of. */
export function watchRefusals(base: typeof fetch): typeof fetch {
  return async (input, init) => {
    const response = await base(input, init);
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    if (refusesSession(url, response.status)) for (const listener of [...listeners]) listener();
    return response;
  };
}
