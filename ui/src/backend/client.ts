// The one backend client of the interface.
import { createClient, type RealtimeChannel, type SupabaseClient } from "@supabase/supabase-js";
import { backendConfig } from "./config";
import { errorText } from "./errors";
import { fetchWithTimeout } from "./timeout";

let client: SupabaseClient | null = null;
let authSettled: Promise<void> | null = null;

/** The shared client, or null when the build names no backend. */
export function backend(): SupabaseClient | null {
  if (client) return client;
  const config = backendConfig();
  if (!config) return null;
  client = createClient(config.url, config.key, {
    global: { fetch: fetchWithTimeout((input, init) => fetch(input, init)) },
    // A time-out counts as a network error to the REST client, which would
    // otherwise retry it three more times.
    db: { retry: false },
    auth: { persistSession: true, autoRefreshToken: true, detectSessionInUrl: false },
    // The heartbeat worker comes from the app's own files (the page may start
    // workers from nowhere else).
    realtime: typeof Worker === "undefined" ? {} : { worker: true, workerUrl: "/realtime-worker.js" },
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
 * Creates channel `name`, lets `setup` add its listeners, and subscribes once
 * the session is known. Every channel is private: the backend admits only
 * signed-in users it authorises for the topic. Returns a function that
 * removes the channel.
 */
export function openChannel(name: string, setup: (channel: RealtimeChannel) => RealtimeChannel, options: ChannelOptions = {}): () => void {
  const c = backend();
  if (!c) return () => {};
  return subscribeAfter(whenAuthSettled(), c, name, setup, options);
}

export interface ChannelOptions {
  /** The key the channel's presence entries go under (for presence channels). */
  presenceKey?: string;
  /** Called each time the channel is joined (again, after a lost connection). */
  onJoined?: (channel: RealtimeChannel) => void;
}

type ChannelHost = Pick<SupabaseClient, "channel" | "removeChannel">;

const reported = new Set<string>();

/** Writes a background failure to the console, once per kind of failure. */
export function reportOnce(what: string, error: unknown): void {
  const text = `${what} ${errorText(error) || String(error)}`;
  if (reported.has(text)) return;
  reported.add(text);
  console.error(text);
}

/** Subscribes channel `name` on `host` only after `settled`; see openChannel. */
export function subscribeAfter(
  settled: Promise<void>,
  host: ChannelHost,
  name: string,
  setup: (channel: RealtimeChannel) => RealtimeChannel,
  { presenceKey, onJoined }: ChannelOptions = {},
): () => void {
  let closed = false;
  let channel: RealtimeChannel | null = null;
  void settled
    .then(() => {
      if (closed) return;
      const config = presenceKey ? { private: true, presence: { key: presenceKey } } : { private: true };
      const joined = setup(host.channel(name, { config }));
      channel = joined;
      joined.subscribe((status) => {
        if (status === "SUBSCRIBED" && !closed) onJoined?.(joined);
      });
    })
    .catch((error: unknown) => reportOnce(`Could not join ${name}:`, error));
  return () => {
    closed = true;
    if (channel) host.removeChannel(channel).catch((error: unknown) => reportOnce(`Could not leave ${name}:`, error));
    channel = null;
  };
}

/** The backend's health address, or null without a backend. */
export function healthUrl(): string | null {
  const config = backendConfig();
  if (!config) return null;
  return new URL("auth/v1/health", config.url.endsWith("/") ? config.url : `${config.url}/`).href;
}
