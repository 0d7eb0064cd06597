import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AvailableUpdate, DownloadEvent, GuardedAction } from "../desktop";
import { CHECK_EVERY_MS, FIRST_CHECK_MS, KEY_AUTO_UPDATE, UpdateStore, type UpdaterPort } from "./store";
import { UpdateBanner } from "./UpdateBanner";
import { statusLine } from "./view";

const V2: AvailableUpdate = { version: "0.7.0", notes: "Faster chats." };

/** A scripted updater: checks answer `found`, installs wait for `finishInstall`. */
function fakePort(found: AvailableUpdate | null | Error = V2) {
  let report: (event: DownloadEvent) => void = () => {};
  let finish: (err?: unknown) => void = () => {};
  const port = {
    available: () => true,
    check: vi.fn(async () => {
      if (found instanceof Error) throw found;
      return found;
    }),
    downloadAndInstall: vi.fn((onEvent: (event: DownloadEvent) => void) => {
      report = onEvent;
      return new Promise<void>((resolve, reject) => {
        finish = (err) => (err === undefined ? resolve() : reject(err));
      });
    }),
    relaunch: vi.fn(async () => {}),
    guarded: vi.fn((action: GuardedAction) => void action()),
    report: (event: DownloadEvent) => act(() => report(event)),
    finishInstall: (err?: unknown) => act(async () => finish(err)),
    setFound: (next: AvailableUpdate | null | Error) => (found = next),
  };
  return port satisfies UpdaterPort;
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe("schedule", () => {
  it("checks 15 s after the first observer, then every 5 minutes, and when the page shows again", async () => {
    vi.useFakeTimers();
    const port = fakePort(null);
    const store = new UpdateStore(port);
    store.subscribe(() => {});
    store.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS - 1);
    expect(port.check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(port.check).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS * 2);
    expect(port.check).toHaveBeenCalledTimes(3);
    document.dispatchEvent(new Event("visibilitychange"));
    await vi.advanceTimersByTimeAsync(0);
    expect(port.check).toHaveBeenCalledTimes(4);
    expect(store.getState().checkedAt).not.toBeNull();
  });

  it("does nothing outside the desktop program", async () => {
    vi.useFakeTimers();
    const port = { ...fakePort(), available: () => false };
    const store = new UpdateStore(port);
    store.subscribe(() => {});
    await store.check(true);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(port.check).not.toHaveBeenCalled();
  });
});

describe("check", () => {
  it.each([
    ["a manual check shows the updater's message", true, new Error("The feed is unreachable."), "The feed is unreachable."],
    ["a manual check without a message shows the fixed one", true, new Error(""), "Could not check for updates. Try again later."],
    ["an automatic check stays silent", false, new Error("The feed is unreachable."), ""],
  ])("%s", async (_, manual, failure, error) => {
    const store = new UpdateStore(fakePort(failure));
    await store.check(manual);
    expect(store.getState()).toMatchObject({ checking: false, checkedAt: null, error });
  });

  it.each([
    [true, "This build of Tallowin has no update feed.", "no-feed", "This build of Tallowin has no update feed, so it does not look for updates."],
    [false, "This build of Tallowin has no update feed.", "no-feed", "This build of Tallowin has no update feed, so it does not look for updates."],
    [
      true,
      "Tallowin was installed by your system. Updates come through its software updates.",
      "system",
      "Tallowin was installed by your system, so it is updated by your system's software updates.",
    ],
  ])("a build that does not look for updates says so as a state, not an error (manual: %s)", async (manual, answer, off, line) => {
    const store = new UpdateStore(fakePort(new Error(answer)));
    await store.check(manual);
    expect(store.getState()).toMatchObject({ checking: false, error: "", checksOff: off });
    expect(statusLine(store.getState())).toBe(line);
  });

  it("skips while a check or an install runs", async () => {
    localStorage.setItem(KEY_AUTO_UPDATE, "off");
    const port = fakePort();
    const store = new UpdateStore(port);
    const first = store.check(true);
    await store.check(true);
    await first;
    store.install();
    await store.check(true);
    expect(port.check).toHaveBeenCalledTimes(1);
  });
});

describe("automatic installs", () => {
  it("start after the first check without a click, once per version", async () => {
    vi.useFakeTimers();
    const port = fakePort();
    const store = new UpdateStore(port);
    store.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS);
    expect(port.downloadAndInstall).toHaveBeenCalledTimes(1);
    expect(store.getState().progress).toBeNull();
    await port.finishInstall("The signature does not match.");
    expect(store.getState()).toMatchObject({ progress: undefined, error: "The signature does not match." });
    // A later check finds the same version and leaves it to the user.
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(port.check).toHaveBeenCalledTimes(2);
    expect(port.downloadAndInstall).toHaveBeenCalledTimes(1);
  });

  it("wait for a guard that asks first and start only when it agrees", async () => {
    const port = fakePort();
    let pending: GuardedAction | null = null;
    port.guarded.mockImplementation((action) => {
      pending = action;
    });
    const store = new UpdateStore(port);
    await store.check(false);
    expect(port.guarded).toHaveBeenCalledTimes(1);
    expect(port.downloadAndInstall).not.toHaveBeenCalled();
    expect(store.getState().progress).toBeUndefined();
    await act(async () => void pending?.());
    expect(port.downloadAndInstall).toHaveBeenCalledTimes(1);
  });

  it("are off when stored so; switching them on installs a known, untried update at once", async () => {
    localStorage.setItem(KEY_AUTO_UPDATE, "off");
    const port = fakePort();
    const store = new UpdateStore(port);
    await store.check(false);
    expect(store.getState()).toMatchObject({ autoUpdate: false, update: V2 });
    expect(port.downloadAndInstall).not.toHaveBeenCalled();
    store.setAutomatic(true);
    expect(localStorage.getItem(KEY_AUTO_UPDATE)).toBe("on");
    expect(port.downloadAndInstall).toHaveBeenCalledTimes(1);
  });
});

describe("install", () => {
  it("reports progress against the content length, then relaunches", async () => {
    localStorage.setItem(KEY_AUTO_UPDATE, "off");
    const port = fakePort();
    const store = new UpdateStore(port);
    await store.check(false);
    store.install();
    port.report({ event: "Started", contentLength: 1000 });
    expect(store.getState().progress).toBe(0);
    port.report({ event: "Progress", chunkLength: 250 });
    expect(statusLine(store.getState())).toBe("Downloading Tallowin 0.7.0… 25%");
    port.report({ event: "Progress", chunkLength: 900 });
    expect(store.getState().progress).toBe(1);
    expect(statusLine(store.getState())).toBe("Installing… Tallowin will restart.");
    await port.finishInstall();
    expect(port.relaunch).toHaveBeenCalledTimes(1);
  });

  it("shows a fixed sentence when the failure has none", async () => {
    localStorage.setItem(KEY_AUTO_UPDATE, "off");
    const port = fakePort();
    port.relaunch.mockRejectedValue(new Error(""));
    const store = new UpdateStore(port);
    await store.check(false);
    store.install();
    await port.finishInstall();
    expect(store.getState()).toMatchObject({ progress: undefined, error: "The update could not be installed. Try again later." });
  });
});

describe("status line", () => {
  const base = { autoUpdate: true, checking: false, checkedAt: null, update: null, progress: undefined, error: "", checksOff: null };
  it.each([
    [{}, "Tallowin has not checked for updates yet."],
    [{ checking: true, update: V2 }, "Checking for updates…"],
    [{ update: V2 }, "Tallowin 0.7.0 is available."],
    [{ update: V2, progress: null }, "Downloading Tallowin 0.7.0…"],
    [{ update: V2, progress: 0.494 }, "Downloading Tallowin 0.7.0… 49%"],
  ])("%o → %s", (change, line) => {
    expect(statusLine({ ...base, ...change })).toBe(line);
  });

  it("names the time of the last check with its zone", () => {
    const line = statusLine({ ...base, checkedAt: new Date(2025, 0, 1, 9, 5) });
    expect(line).toMatch(/^Tallowin is up to date\. Last checked at 9:05\s?AM \S+\.$/);
  });
});

describe("banner", () => {
  /** A banner offering 0.7.0 with automatic updates off. */
  async function banner() {
    localStorage.setItem(KEY_AUTO_UPDATE, "off");
    const port = fakePort();
    const store = new UpdateStore(port);
    render(<UpdateBanner store={store} />);
    await act(() => store.check(false));
    return { port, store };
  }

  it("offers the update; Later hides it for this version only", async () => {
    const { port, store } = await banner();
    expect(screen.getByRole("heading", { name: "Tallowin 0.7.0 is available" })).toBeInTheDocument();
    expect(screen.getByText("Update now to get the latest features and fixes. Tallowin will restart.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    expect(screen.queryByRole("region", { name: "Update" })).toBeNull();
    port.setFound({ version: "0.7.1", notes: "" });
    await act(() => store.check(false));
    expect(screen.getByRole("heading", { name: "Tallowin 0.7.1 is available" })).toBeInTheDocument();
  });

  it("without a content length shows no percentage and no bar; a failure offers Try again", async () => {
    const { port } = await banner();
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    port.report({ event: "Started", contentLength: null });
    port.report({ event: "Progress", chunkLength: 4096 });
    expect(screen.getByText("Downloading…")).toBeInTheDocument();
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(screen.queryByRole("button")).toBeNull();
    await port.finishInstall("The download was cut off.");
    expect(screen.getByRole("alert")).toHaveTextContent("The download was cut off.");
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(port.downloadAndInstall).toHaveBeenCalledTimes(2);
  });

  it("draws the bar with a known size", async () => {
    const { port } = await banner();
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    port.report({ event: "Started", contentLength: 200 });
    port.report({ event: "Progress", chunkLength: 50 });
    expect(screen.getByText("Downloading… 25%")).toBeInTheDocument();
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "25");
  });
});
