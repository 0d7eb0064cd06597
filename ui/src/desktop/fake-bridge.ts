// A stand-in for the object the desktop program injects, for tests.
import { vi } from "vitest";
import type { InjectedBridge } from "./types";

export interface FakeBridge extends InjectedBridge {
  invoke: ReturnType<typeof vi.fn<InjectedBridge["invoke"]>>;
  invokeRaw: ReturnType<typeof vi.fn<InjectedBridge["invokeRaw"]>>;
  listen: ReturnType<typeof vi.fn<InjectedBridge["listen"]>>;
  createChannel: ReturnType<typeof vi.fn<InjectedBridge["createChannel"]>>;
  /** Delivers an event to the handlers currently subscribed to it. */
  emit(event: string, payload: unknown): void;
}

/**
 * Installs a fake bridge on window. `respond` decides each JSON call's
 * outcome: return a value to resolve, throw to reject with what was thrown.
 */
export function installFakeBridge(respond: (cmd: string, args: Record<string, unknown> | undefined) => unknown = () => null): FakeBridge {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const fake: FakeBridge = {
    invoke: vi.fn<InjectedBridge["invoke"]>(async (cmd, args) => respond(cmd, args)),
    invokeRaw: vi.fn<InjectedBridge["invokeRaw"]>(async () => null),
    listen: vi.fn<InjectedBridge["listen"]>((event, handler) => {
      const set = handlers.get(event) ?? new Set();
      set.add(handler);
      handlers.set(event, set);
      return () => {
        set.delete(handler);
      };
    }),
    createChannel: vi.fn<InjectedBridge["createChannel"]>(() => ({
      handle: "__CHANNEL__:1",
      close: () => {},
    })),
    emit(event, payload) {
      for (const handler of handlers.get(event) ?? []) handler(payload);
    },
  };
  window.__TALLOWIN__ = fake;
  return fake;
}

export function removeFakeBridge(): void {
  delete window.__TALLOWIN__;
}
