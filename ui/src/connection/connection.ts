// The page's one connection monitor and a React hook onto it.
import { useSyncExternalStore } from "react";
import { backend, backendConfig, healthUrl } from "../backend";
import { ConnectionMonitor, type ConnectionState } from "./monitor";

let monitor: ConnectionMonitor | null = null;

function reconnectRealtime(): void {
  const c = backend();
  if (!c) return;
  void c.auth.getSession().then(({ data }) => {
    const token = data.session?.access_token;
    if (token) c.realtime.setAuth(token);
    if (!c.realtime.isConnected()) c.realtime.connect();
  }, () => {});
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
    onReconnect: reconnectRealtime,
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
