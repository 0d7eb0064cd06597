// Internal plumbing shared by the helpers in this folder. Screens use the
// helpers exported from ./index.ts and never reach the bridge themselves.
import type { JsonCommands, RawCommands } from "./commands";
import type { Unsubscribe } from "./types";

type BridgeModule = typeof import("./bridge");

/** True when the page runs inside the desktop program. */
export function isDesktop(): boolean {
  return (
    typeof window !== "undefined" && typeof window.__TALLOWIN__ === "object" && window.__TALLOWIN__ !== null && typeof window.__TALLOWIN__.invoke === "function"
  );
}

let loading: Promise<BridgeModule> | null = null;

/** Loads the bridge module once; a failed load is retried on the next call. */
export function loadBridge(): Promise<BridgeModule> {
  if (!loading) {
    loading = import("./bridge").catch((err: unknown) => {
      loading = null;
      throw err;
    });
  }
  return loading;
}

/** The arguments of a JSON command: optional when it takes none. */
type ArgsOf<N extends keyof JsonCommands> = Record<string, never> extends JsonCommands[N] ? [args?: JsonCommands[N]] : [args: JsonCommands[N]];

/** Calls a core command with its JSON arguments (none when it takes none). */
export async function call<N extends keyof JsonCommands>(cmd: N, ...[args]: ArgsOf<N>): Promise<unknown> {
  const bridge = await loadBridge();
  return bridge.invoke(cmd, args ?? {});
}

/** Calls one of the raw-body commands with the header it needs. */
export async function callRaw<N extends keyof RawCommands>(cmd: N, body: ArrayBuffer | Uint8Array, headers: Record<RawCommands[N], string>): Promise<unknown> {
  const bridge = await loadBridge();
  return bridge.invokeRaw(cmd, body, headers);
}

/**
 * Opens a channel for a command that streams messages back; pass `handle` as
 * the command's argument and close the channel when the command has ended.
 */
export async function openChannel(onMessage: (data: ArrayBuffer) => void): Promise<{ handle: string; close(): void }> {
  const bridge = await loadBridge();
  return bridge.createChannel(onMessage);
}

/**
 * Subscribes to a core event. Returns at once; the subscription is made when
 * the bridge has loaded, and is never made if the caller unsubscribes first.
 * Outside the desktop program nothing happens and the unsubscribe is a no-op.
 */
export function listen(event: string, handler: (payload: unknown) => void): Unsubscribe {
  if (!isDesktop()) return () => {};
  let cancelled = false;
  let unsubscribe: Unsubscribe | null = null;
  loadBridge()
    .then((bridge) => {
      if (!cancelled) unsubscribe = bridge.listen(event, handler);
    })
    .catch(() => {
      // Without a bridge there are no events to miss.
    });
  return () => {
    if (cancelled) return;
    cancelled = true;
    unsubscribe?.();
    unsubscribe = null;
  };
}
