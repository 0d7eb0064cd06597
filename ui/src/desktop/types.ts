/**
 * The object the desktop program injects into every page at document start.
 * It is absent when the interface runs in an ordinary browser.
 */
export interface InjectedBridge {
  /**
   * JSON call. Resolves with the command's JSON result (null when there is
   * nothing), or an ArrayBuffer for raw results. Rejects with a plain string:
   * the failure sentence exactly as the core wrote it.
   */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Raw-body call: body bytes plus request headers such as {"x-name": "..."}. */
  invokeRaw(cmd: string, body: ArrayBuffer | Uint8Array, headers: Record<string, string>): Promise<unknown>;
  /** Named core events; returns an unsubscribe function. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /**
   * A channel whose `handle` (a string beginning with "__CHANNEL__:") is passed
   * as a command argument; messages arrive in order.
   */
  createChannel(onMessage: (data: ArrayBuffer) => void): {
    handle: string;
    close(): void;
  };
}

export type Unsubscribe = () => void;

declare global {
  interface Window {
    __TALLOWIN__?: InjectedBridge;
  }
}
