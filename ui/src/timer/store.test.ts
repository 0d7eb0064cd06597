import { describe, expect, it } from "vitest";
import { TimerStore, trackingEnabled } from "./store";
import type { TimerBackend } from "./timerApi";

const T0 = Date.UTC(2026, 4, 4, 9);

/** A backend in memory whose opt-in read and write can be made to fail. */
function fakeApi(optedIn: boolean | "fails") {
  const segments = new Map<string, { status: string; start: number; end: number }>();
  const api = {
    writeFails: false,
    segments,
    async readOptIn() {
      if (optedIn === "fails") throw new Error("offline");
      return optedIn;
    },
    async writeOptIn() {
      if (api.writeFails) throw new Error("permission denied for table timer_settings");
    },
    async insertSegment(_userId: string, s: { status: string; start: number; end: number }) {
      const id = `s${segments.size + 1}`;
      segments.set(id, { ...s });
      return id;
    },
    async updateSegment(id: string, end: number) {
      segments.get(id)!.end = end;
    },
    loadSegments: async () => [],
    loadDaily: async () => new Map(),
  } satisfies TimerBackend & Record<string, unknown>;
  return api;
}

function setup(lead: boolean, optedIn: boolean | "fails") {
  const api = fakeApi(optedIn);
  let now = T0;
  const ticks: Array<() => void> = [];
  const store = new TimerStore("u1", lead, {
    api,
    idle: async () => 0,
    now: () => now,
    every: (_ms, fn) => {
      ticks.push(fn);
      return () => void ticks.splice(ticks.indexOf(fn), 1);
    },
  });
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return { api, store, ticks, settle, advance: (ms: number) => void (now += ms) };
}

describe("work timer store", () => {
  it.each([
    // lead, stored opt-in, tracking once read
    [true, false, true],
    [true, "fails", true],
    [false, false, false],
    [false, true, true],
    [false, "fails", false],
  ] as const)("lead %s with opt-in %s is tracked: %s", async (lead, optedIn, enabled) => {
    const { store, settle } = setup(lead, optedIn);
    await store.start();
    await settle();
    expect(trackingEnabled(store.current)).toBe(enabled);
    expect(store.current.live !== null).toBe(enabled);
    await store.stop();
  });

  it("keeps a lead tracked when asked to switch off", async () => {
    const { store, settle } = setup(true, false);
    await store.start();
    await store.setEnabled(false);
    await settle();
    expect(trackingEnabled(store.current)).toBe(true);
    await store.stop();
  });

  it("puts the switch back and says why when the choice cannot be saved", async () => {
    const { api, store } = setup(false, false);
    await store.start();
    api.writeFails = true;
    await expect(store.setEnabled(true)).rejects.toThrow("permission denied for table timer_settings");
    expect(store.current.optedIn).toBe(false);
    expect(store.current.live).toBeNull();
  });

  it("records while on, and closes the segment at once when switched off or stopped", async () => {
    const { api, store, ticks, settle, advance } = setup(false, false);
    await store.start();
    await store.setEnabled(true);
    await settle();
    // The live segment the screen sees carries the id of its stored copy.
    expect(store.current.live).toMatchObject({ id: "s1", status: "awake", start: T0 });
    advance(15_000);
    ticks.forEach((t) => t());
    await settle();
    advance(5_000);
    await store.setEnabled(false);
    expect(ticks).toHaveLength(0);
    await store.stop();
    expect([...api.segments.values()]).toEqual([{ status: "awake", start: T0, end: T0 + 20_000 }]);
    expect(store.current.writes).toBe(2);

    const second = setup(true, false);
    await second.store.start();
    await second.settle();
    second.advance(30_000);
    await second.store.stop();
    expect([...second.api.segments.values()]).toEqual([{ status: "awake", start: T0, end: T0 + 30_000 }]);
  });
});
