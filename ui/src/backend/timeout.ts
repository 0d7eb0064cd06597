// Per-request time-out for every backend call except storage file transfers.

export const REQUEST_TIMEOUT_MS = 20_000;

/**
 * True for storage object uploads and downloads, which may take long. A
 * removal (DELETE) is a short request like any other.
 */
export function isFileTransfer(url: string, method = "GET"): boolean {
  if (!["GET", "POST", "PUT"].includes(method.toUpperCase())) return false;
  try {
    const path = new URL(url).pathname;
    return /\/storage\/v1\/object\//.test(path) && !/\/storage\/v1\/object\/(sign|list|info)\//.test(path);
  } catch {
    return false;
  }
}

function requestUrl(input: RequestInfo | URL): string {
  if (typeof input === "string") return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

/**
 * Wraps `base` so that each request is aborted after `ms` unless it is a
 * storage file transfer. The caller's own signal still cancels it.
 */
export function fetchWithTimeout(base: typeof fetch, ms: number = REQUEST_TIMEOUT_MS): typeof fetch {
  return (input, init) => {
    const method = init?.method ?? (input instanceof Request ? input.method : "GET");
    if (isFileTransfer(requestUrl(input), method)) return base(input, init);
    const timeout = new AbortController();
    const timer = setTimeout(() => timeout.abort(new DOMException("The request timed out.", "TimeoutError")), ms);
    const signal = init?.signal ? AbortSignal.any([init.signal, timeout.signal]) : timeout.signal;
    return base(input, { ...init, signal }).finally(() => clearTimeout(timer));
  };
}
