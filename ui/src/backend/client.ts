// The one backend client of the interface.
import { createClient, type SupabaseClient } from "@supabase/supabase-js";
import { TopicHub } from "../live/topics";
import { backendConfig } from "./config";
import { errorText } from "./errors";
import { watchRefusals } from "./refusals";
import { fetchWithTimeout } from "./timeout";

let client: SupabaseClient | null = null;
let authSettled: Promise<void> | null = null;
let hub: TopicHub | null = null;

/**
 * Pauses before the realtime connection tries again after losing the socket:
 * short, so that a network that came back is used within seconds, and spread
 * a little, so that thousands of clients do not all come back at once.
 */
export function reconnectPause(tries: number): number {
  const base = [500, 1000, 2000, 4000][tries - 1] ?? 4000;
  return base + Math.floor(Math.random() * 500);
}

/** The heartbeat that finds a socket that died without closing. */
export const HEARTBEAT_MS = 15_000;

/** The shared client, or null when the build names no backend. */
export function backend(): SupabaseClient | null {
  if (client) return client;
  const config = backendConfig();
  if (!config) return null;
  client = createClient(config.url, config.key, {
    global: { fetch: watchRefusals(fetchWithTimeout((input, init) => fetch(input, init))) },
    // A time-out counts as a network error to the REST client, which would
    // otherwise retry it three more times.
    db: { retry: false },
    auth: { persistSession: true, autoRefreshToken: true, detectSessionInUrl: false },
    // The heartbeat worker comes from the app's own files (the page may start
    // workers from nowhere else).
    realtime: {
      reconnectAfterMs: reconnectPause,
      heartbeatIntervalMs: HEARTBEAT_MS,
      ...(typeof Worker === "undefined" ? {} : { worker: true, workerUrl: "/realtime-worker.js" }),
    },
  });
  return client;
}

/** Like backend(), for code that only runs once a backend is configured. */
export function requireBackend(): SupabaseClient {
  const c = backend();
  if (!c) throw new Error("No backend is configured for this build.");
  return c;
}

/**
 * Resolves once the stored session has been read, so that realtime joins
 * carry the user's token. A channel joined before that joins anonymously and
 * is never given the token afterwards.
 */
export function whenAuthSettled(): Promise<void> {
  const c = backend();
  if (!c) return Promise.resolve();
  authSettled ??= c.auth.getSession().then(
    () => undefined,
    () => undefined,
  );
  return authSettled;
}

/**
 * The page's realtime topics (see ../live/topics), joined once the stored
 * session is known so that every join carries the user's token. Null without
 * a backend.
 */
export function topics(): TopicHub | null {
  const c = backend();
  if (!c) return null;
  hub ??= new TopicHub(c, whenAuthSettled());
  return hub;
}

/**
 * Gives the realtime connection the current token and opens a fresh socket,
 * also when the old one still looks open: after an outage or a sleep it may
 * have died without closing. Every topic then joins again, and each listener
 * reads what it missed.
 */
export async function renewRealtime(c: SupabaseClient | null = backend()): Promise<void> {
  if (!c) return;
  try {
    const { data } = await c.auth.getSession();
    const token = data.session?.access_token;
    if (token) await c.realtime.setAuth(token);
    if (c.realtime.isConnected()) await c.realtime.disconnect();
    c.realtime.connect();
  } catch (error) {
    reportOnce("Could not reconnect to the team server:", error);
  }
}

const reported = new Set<string>();

/** Writes a background failure to the console, once per kind of failure. */
export function reportOnce(what: string, error: unknown): void {
  const text = `${what} ${errorText(error) || String(error)}`;
  if (reported.has(text)) return;
  reported.add(text);
  console.error(text);
}

/** The backend's health address, or null without a backend. */
export function healthUrl(): string | null {
  const config = backendConfig();
  if (!config) return null;
  return new URL("auth/v1/health", config.url.endsWith("/") ? config.url : `${config.url}/`).href;
}
