// The page's one connection monitor and a React hook onto it.
import { useSyncExternalStore } from "react";
import type { SupabaseClient } from "@supabase/supabase-js";
import { backend, backendConfig, healthUrl, reportOnce } from "../backend";
import { ConnectionMonitor, type ConnectionState } from "./monitor";

let monitor: ConnectionMonitor | null = null;

/** Gives the realtime connection the current token and opens it again. */
export async function reconnectRealtime(c: SupabaseClient | null = backend()): Promise<void> {
  if (!c) return;
  try {
    const { data } = await c.auth.getSession();
    const token = data.session?.access_token;
    if (token) await c.realtime.setAuth(token);
    if (!c.realtime.isConnected()) c.realtime.connect();
  } catch (error) {
    reportOnce("Could not reconnect to the team server:", error);
  }
}

export function connectionMonitor(): ConnectionMonitor {
  monitor ??= new ConnectionMonitor({
    healthUrl: healthUrl(),
    apiKey: backendConfig()?.key ?? "",
    fetch: (input, init) => fetch(input, init),
    now: () => performance.now(),
    platformOnline: () => navigator.onLine,
    network: (navigator as Navigator & { connection?: EventTarget & { downlink?: number } }).connection ?? null,
    win: window,
    doc: document,
    onReconnect: () => void reconnectRealtime(),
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
