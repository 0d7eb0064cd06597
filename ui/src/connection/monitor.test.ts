import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConnectionMonitor, type ConnectionState } from "./monitor";
import { connectionQuality, downloadSpeedText } from "./quality";

type Reply = number | "throw";

function setup(replies: Reply[], platformOnline = true) {
  const queue = [...replies];
  const fetch = vi.fn(async () => {
    const next = queue.shift() ?? 200;
    if (next === "throw") throw new TypeError("Failed to fetch");
    return new Response(null, { status: next });
  });
  const win = new EventTarget();
  const doc = new EventTarget();
  const onReconnect = vi.fn();
  const monitor = new ConnectionMonitor({
    healthUrl: "http://127.0.0.1:1/auth/v1/health",
    apiKey: "sb_publishable_test",
    fetch: fetch as unknown as typeof globalThis.fetch,
    now: () => Date.now(),
    platformOnline: () => platformOnline,
    network: null,
    win,
    doc,
    onReconnect,
  });
  const seen: ConnectionState[] = [];
  monitor.subscribe((s) => seen.push(s));
  return { monitor, fetch, win, onReconnect, seen, queue };
}

// Lets the running check finish (its fetch resolves on a microtask).
const flush = () => vi.advanceTimersByTimeAsync(0);

describe("connection monitor", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("stays online after one failure and goes offline after two in a row", async () => {
    const { monitor, fetch } = setup([200, 503, "throw"]);
    await flush();
    expect(monitor.current.online).toBe(true);
    expect(fetch).toHaveBeenCalledWith(
      "http://127.0.0.1:1/auth/v1/health",
      expect.objectContaining({ headers: { apikey: "sb_publishable_test" }, cache: "no-store" }),
    );
    await vi.advanceTimersByTimeAsync(15_000);
    expect(monitor.current.online).toBe(true);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(monitor.current).toMatchObject({ online: false, latencyMs: null });
    // Offline checks run every 4 seconds.
    const calls = fetch.mock.calls.length;
    await vi.advanceTimersByTimeAsync(4_000);
    expect(fetch.mock.calls.length).toBe(calls + 1);
  });

  it("goes offline at once on the window's offline event", async () => {
    const { monitor, win } = setup([200]);
    await flush();
    win.dispatchEvent(new Event("offline"));
    expect(monitor.current).toMatchObject({ online: false, latencyMs: null });
  });

  it("counts a 404 as reachable", async () => {
    const { monitor } = setup([404]);
    await flush();
    expect(monitor.current.online).toBe(true);
    expect(monitor.current.latencyMs).not.toBeNull();
  });

  it("adds exactly one to epoch on each return, and reconnects realtime", async () => {
    const { monitor, win, onReconnect } = setup([200, 200, 200, 200]);
    await flush();
    expect(monitor.current.epoch).toBe(0);
    for (const expected of [1, 2]) {
      win.dispatchEvent(new Event("offline"));
      win.dispatchEvent(new Event("online"));
      await flush();
      expect(monitor.current).toMatchObject({ online: true, epoch: expected });
      // Further successful checks leave it alone.
      await vi.advanceTimersByTimeAsync(15_000);
      expect(monitor.current.epoch).toBe(expected);
    }
    expect(onReconnect).toHaveBeenCalledTimes(2);
  });

  it("skips a check while one is running", async () => {
    const { monitor, fetch } = setup([200]);
    void monitor.check();
    void monitor.check();
    await flush();
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});

describe("connection quality", () => {
  it.each([
    [{ online: false, latencyMs: null, downlinkMbps: null }, 0, "Offline"],
    [{ online: true, latencyMs: null, downlinkMbps: null }, 0, "Checking…"],
    [{ online: true, latencyMs: 150, downlinkMbps: null }, 4, "Excellent"],
    [{ online: true, latencyMs: 300, downlinkMbps: null }, 3, "Good"],
    [{ online: true, latencyMs: 601, downlinkMbps: null }, 1, "Weak"],
    [{ online: true, latencyMs: 100, downlinkMbps: 0.5 }, 2, "Fair"],
    [{ online: true, latencyMs: 100, downlinkMbps: 2 }, 3, "Good"],
    [{ online: true, latencyMs: 700, downlinkMbps: 0.5 }, 1, "Weak"],
  ])("%j gives %i bars, %s", (state, bars, label) => {
    expect(connectionQuality(state)).toEqual({ bars, label });
  });

  it.each([
    [null, "Not reported"],
    [10, "10+ Mbps"],
    [3.25, "3.3 Mbps"],
  ])("download speed %j reads %s", (mbps, text) => {
    expect(downloadSpeedText(mbps)).toBe(text);
  });
});
