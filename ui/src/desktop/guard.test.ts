import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, removeFakeBridge } from "./fake-bridge";
import { runGuarded, setCloseGuard, subscribeQuitRequests, type GuardedAction } from "./guard";
import { isForeground } from "./window";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  setCloseGuard(null);
  removeFakeBridge();
});

describe("close guard", () => {
  it("tells the core only when the page goes from no guard to a guard and back", async () => {
    const fake = installFakeBridge(() => {
      throw "ignored";
    });
    setCloseGuard(() => {});
    setCloseGuard(() => {});
    setCloseGuard(null);
    setCloseGuard(null);
    await vi.waitFor(() =>
      expect(fake.invoke.mock.calls).toEqual([
        ["set_unsaved_changes", { unsaved: true }],
        ["set_unsaved_changes", { unsaved: false }],
      ]),
    );
  });

  it("runs an action at once without a guard, and leaves it to the guard otherwise", () => {
    const action = vi.fn();
    runGuarded(action);
    expect(action).toHaveBeenCalledTimes(1);
    let held: GuardedAction | null = null;
    setCloseGuard((a) => (held = a));
    runGuarded(action);
    expect(action).toHaveBeenCalledTimes(1);
    held!();
    expect(action).toHaveBeenCalledTimes(2);
  });

  it("answers quit-requested by quitting once the guard agrees", async () => {
    const fake = installFakeBridge();
    let confirm: GuardedAction | null = null;
    setCloseGuard((a) => (confirm = a));
    const stop = subscribeQuitRequests();
    await vi.waitFor(() => expect(fake.listen).toHaveBeenCalled());
    fake.emit("quit-requested", null);
    await settle();
    expect(fake.invoke).not.toHaveBeenCalledWith("quit_app", {});
    confirm!();
    await vi.waitFor(() => expect(fake.invoke).toHaveBeenCalledWith("quit_app", {}));
    stop();
  });
});

describe("foreground check", () => {
  const page = (visible: boolean, focused: boolean) => {
    vi.spyOn(document, "visibilityState", "get").mockReturnValue(visible ? "visible" : "hidden");
    vi.spyOn(document, "hasFocus").mockReturnValue(focused);
  };

  it.each([
    ["a hidden page", false, true, null, false],
    ["a page without focus", true, false, null, false],
    ["a visible, focused page outside the program", true, true, null, true],
    ["a focused, visible window", true, true, { is_focused: true, is_visible: true }, true],
    ["a window in the tray", true, true, { is_focused: true, is_visible: false }, false],
    ["a window that cannot tell", true, true, {}, false],
  ] as const)("%s", async (_, visible, focused, window, expected) => {
    page(visible, focused);
    if (window) {
      installFakeBridge((cmd) => {
        const answer = (window as Record<string, boolean>)[cmd.replace("plugin:window|", "")];
        if (answer === undefined) throw "Unknown command.";
        return answer;
      });
    }
    await expect(isForeground()).resolves.toBe(expected);
  });
});
