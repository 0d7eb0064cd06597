// Loaded on first use by ./core.ts. Everything that touches the injected
// object lives here, so an ordinary browser never loads this code.
import type { InjectedBridge, Unsubscribe } from "./types";

function injected(): InjectedBridge {
  const bridge = window.__TALLOWIN__;
  if (!bridge) {
    // Callers check isDesktop() first; this only guards against misuse.
    throw new Error("The desktop bridge is not available.");
  }
  return bridge;
}

export function invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return injected().invoke(cmd, args);
}

export function invokeRaw(cmd: string, body: ArrayBuffer | Uint8Array, headers: Record<string, string>): Promise<unknown> {
  return injected().invokeRaw(cmd, body, headers);
}

export function listen(event: string, handler: (payload: unknown) => void): Unsubscribe {
  return injected().listen(event, handler);
}

export function createChannel(onMessage: (data: ArrayBuffer) => void): {
  handle: string;
  close(): void;
} {
  return injected().createChannel(onMessage);
}
