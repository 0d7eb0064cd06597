import { afterEach, describe, expect, it, vi } from "vitest";
import { startWatchdogBeat } from "./index";
import { loadBridge } from "./core";
import { installFakeBridge, removeFakeBridge } from "./fake-bridge";

afterEach(() => {
  removeFakeBridge();
  vi.useRealTimers();
});

describe("watchdog beat", () => {
  it("does nothing outside the desktop program", () => {
    const stop = startWatchdogBeat();
    expect(() => stop()).not.toThrow();
  });

  it("beats at once and every 5 s, ignoring failures, until stopped", async () => {
    const fake = installFakeBridge(() => {
      throw "The core is busy.";
    });
    await loadBridge(); // the module loads for real; the clock is faked from here
    vi.useFakeTimers();
    const stop = startWatchdogBeat();
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.invoke).toHaveBeenCalledTimes(1);
    expect(fake.invoke).toHaveBeenLastCalledWith("watchdog_beat", {});
    await vi.advanceTimersByTimeAsync(4999);
    expect(fake.invoke).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.invoke).toHaveBeenCalledTimes(2);
    stop();
    await vi.advanceTimersByTimeAsync(20000);
    expect(fake.invoke).toHaveBeenCalledTimes(2);
  });
});
