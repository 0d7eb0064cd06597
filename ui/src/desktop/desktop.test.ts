import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  failureError,
  idleSeconds,
  ignoreFailure,
  isDesktop,
  listen,
  openLink,
  quitApp,
  surfaceFailure,
  withFallback,
  closeWindow,
  isWindowMaximized,
  minimizeWindow,
  startWindowDrag,
  toggleMaximizeWindow,
  notifyDesktop,
} from "./index";
import { installFakeBridge, removeFakeBridge } from "./fake-bridge";

// Resolves after pending promise callbacks (the lazy bridge load) have run.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(removeFakeBridge);

describe("outside the desktop program", () => {
  it("is not detected as desktop, also with a malformed global", () => {
    expect(isDesktop()).toBe(false);
    (window as unknown as { __TALLOWIN__: unknown }).__TALLOWIN__ = {};
    expect(isDesktop()).toBe(false);
  });

  it("helpers return their empty results without throwing", async () => {
    await expect(idleSeconds()).resolves.toBeNull();
    await expect(quitApp()).resolves.toBeUndefined();
    const unsubscribe = listen("quit-requested", () => {});
    expect(typeof unsubscribe).toBe("function");
    expect(() => unsubscribe()).not.toThrow();
  });

  it("opens accepted links in a new tab without opener or referrer", () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    expect(openLink("https://example.com/a b")).toBe(true);
    expect(open).toHaveBeenCalledExactlyOnceWith("https://example.com/a%20b", "_blank", "noopener,noreferrer");
  });
});

describe("inside the desktop program", () => {
  beforeEach(() => {
    vi.spyOn(window, "open").mockReturnValue(null);
  });

  it("idleSeconds calls idle_seconds with an empty argument object", async () => {
    const fake = installFakeBridge(() => 42);
    expect(isDesktop()).toBe(true);
    await expect(idleSeconds()).resolves.toBe(42);
    expect(fake.invoke).toHaveBeenCalledExactlyOnceWith("idle_seconds", {});
  });

  it.each([
    [
      "a failure",
      () => {
        throw "The session cannot tell.";
      },
    ],
    ["null", () => null],
    ["a non-number", () => "12"],
    ["a negative number", () => -1],
  ])("idleSeconds falls back to null on %s", async (_, respond) => {
    installFakeBridge(respond);
    await expect(idleSeconds()).resolves.toBeNull();
  });

  it("quitApp calls quit_app and ignores its failure", async () => {
    const fake = installFakeBridge(() => {
      throw "Could not quit.";
    });
    await expect(quitApp()).resolves.toBeUndefined();
    expect(fake.invoke).toHaveBeenCalledExactlyOnceWith("quit_app", {});
  });

  it("openLink hands the link to the opener plug-in, not a tab", async () => {
    const fake = installFakeBridge(() => {
      throw "No browser is installed.";
    });
    expect(openLink("mailto:lead@example.com")).toBe(true);
    await settle();
    expect(fake.invoke).toHaveBeenCalledExactlyOnceWith("plugin:opener|open_url", { url: "mailto:lead@example.com" });
    expect(window.open).not.toHaveBeenCalled();
  });

  it("openLink refuses unsafe links without calling the core", async () => {
    const fake = installFakeBridge();
    expect(openLink("javascript:alert(1)")).toBe(false);
    await settle();
    expect(fake.invoke).not.toHaveBeenCalled();
  });

  it("listen delivers payloads until unsubscribed", async () => {
    const fake = installFakeBridge();
    const seen: unknown[] = [];
    const unsubscribe = listen("notification-clicked", (p) => seen.push(p));
    await settle();
    fake.emit("notification-clicked", "chat:1:2");
    unsubscribe();
    fake.emit("notification-clicked", "chat:1:3");
    expect(seen).toEqual(["chat:1:2"]);
  });

  it("listen never subscribes when unsubscribed before the bridge loads", async () => {
    const fake = installFakeBridge();
    const handler = vi.fn();
    listen("quit-requested", handler)();
    await settle();
    fake.emit("quit-requested", null);
    expect(fake.listen).not.toHaveBeenCalled();
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("failure policies", () => {
  const fails = (reason: unknown) => Promise.reject(reason);

  it("ignore swallows a failure; fall back replaces it and keeps successes", async () => {
    await expect(ignoreFailure(fails("x"))).resolves.toBeUndefined();
    await expect(withFallback(fails("x"), 7)).resolves.toBe(7);
    await expect(withFallback(Promise.resolve(3), 7)).resolves.toBe(3);
  });

  it.each([
    ["the core's sentence, unchanged", "The file is locked.", "The file is locked."],
    ["the caller's sentence for an Error", new Error("boom"), "Could not save the settings."],
    ["the caller's sentence for a non-string", { code: 5 }, "Could not save the settings."],
    ["the caller's sentence for an empty string", "", "Could not save the settings."],
  ])("surface rejects with %s", async (_, reason, message) => {
    const err = await surfaceFailure(fails(reason), "Could not save the settings.").catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe(message);
  });

  it("surface passes a success through", async () => {
    await expect(surfaceFailure(Promise.resolve("ok"), "x")).resolves.toBe("ok");
    expect(failureError("Done.", "x").message).toBe("Done.");
  });
});

describe("window operations", () => {
  it("call the window plug-in inside the program and nothing outside", async () => {
    await expect(isWindowMaximized()).resolves.toBe(false);
    const fake = installFakeBridge((cmd) => (cmd === "plugin:window|is_maximized" ? true : null));
    await minimizeWindow();
    await toggleMaximizeWindow();
    await closeWindow();
    await startWindowDrag();
    await expect(isWindowMaximized()).resolves.toBe(true);
    expect(fake.invoke.mock.calls.map(([cmd]) => cmd)).toEqual([
      "plugin:window|minimize",
      "plugin:window|toggle_maximize",
      "plugin:window|close",
      "plugin:window|start_dragging",
      "plugin:window|is_maximized",
    ]);
  });

  it("reads a failed or odd maximised answer as not maximised", async () => {
    installFakeBridge(() => {
      throw "No window.";
    });
    await expect(isWindowMaximized()).resolves.toBe(false);
    installFakeBridge(() => "yes");
    await expect(isWindowMaximized()).resolves.toBe(false);
  });
});

it("notifyDesktop hands title, body and target to notify and ignores its failure", async () => {
  await expect(notifyDesktop("T", "B")).resolves.toBeUndefined();
  const fake = installFakeBridge(() => {
    throw "No notification service.";
  });
  await expect(notifyDesktop("You're now in Leadership", "Body", "desk:schedule")).resolves.toBeUndefined();
  expect(fake.invoke).toHaveBeenCalledExactlyOnceWith("notify", {
    title: "You're now in Leadership",
    body: "Body",
    target: "desk:schedule",
    picture: null,
  });
});
