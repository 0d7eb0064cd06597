import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, removeFakeBridge } from "../desktop/fake-bridge";
import { KEY_THEME } from "../session/model";
import { AppearanceSection } from "./AppearanceSection";
import { HelpSection } from "./HelpSection";
import { SettingsRail, SettingsScreen } from "./Settings";
import { LINUX_TEXTS, WINDOWS_TEXTS } from "../platform/texts";
import { AboutSection } from "./AboutSection";
import { keyCaps, recordKey, type KeyPress } from "./shortcut";
import { ShortcutSection } from "./ShortcutSection";
import { StartupSection } from "./StartupSection";
import { UpdatesSection } from "./UpdatesSection";

beforeEach(() => localStorage.clear());
afterEach(() => {
  removeFakeBridge();
  vi.useRealTimers();
});

const press = (code: string, mods: Partial<KeyPress> = {}, key = code.replace(/^Key|^Digit/, "")): KeyPress => ({
  key,
  code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

describe("shortcut rules", () => {
  it.each([
    [press("KeyK", { ctrlKey: true, shiftKey: true }), { kind: "shortcut", text: "Ctrl+Shift+K" }],
    [press("Digit5", { metaKey: true, altKey: true }), { kind: "shortcut", text: "Alt+Super+5" }],
    [press("F5", { ctrlKey: true }), { kind: "shortcut", text: "Ctrl+F5" }],
    [press("ArrowUp", { altKey: true }), { kind: "shortcut", text: "Alt+ArrowUp" }],
    [press("Space", { ctrlKey: true }, " "), { kind: "shortcut", text: "Ctrl+Space" }],
    [press("KeyK", { shiftKey: true }), { kind: "refuse", message: "Include Ctrl, Alt or the Super key in the shortcut." }],
    [press("ControlLeft", { ctrlKey: true }, "Control"), { kind: "ignore" }],
    [press("MetaRight", { metaKey: true }, "Meta"), { kind: "ignore" }],
    [press("Escape", {}, "Escape"), { kind: "cancel" }],
    [press("Escape", { ctrlKey: true }, "Escape"), { kind: "shortcut", text: "Ctrl+Escape" }],
  ])("%o → %o", (key, result) => {
    expect(recordKey(key)).toEqual(result);
  });

  it("shows key caps without empty parts, the Super key by its platform's name and arrows by direction", () => {
    expect(keyCaps("Ctrl+Super+ArrowUp")).toEqual(["Ctrl", "Super", "Up"]);
    expect(keyCaps("Ctrl+Super+ArrowUp", WINDOWS_TEXTS.superKeyCap)).toEqual(["Ctrl", "Win", "Up"]);
    expect(keyCaps("Ctrl++Alt+S")).toEqual(["Ctrl", "Alt", "S"]);
  });
});

describe("settings screen", () => {
  it("lists the seven sections in order and heads the screen with the chosen one", () => {
    const onSection = vi.fn();
    render(<SettingsRail section="help" onSection={onSection} />);
    const rail = screen.getByRole("navigation", { name: "Settings sections" });
    expect(
      within(rail)
        .getAllByRole("button")
        .map((b) => [b.firstChild?.textContent, b.title]),
    ).toEqual([
      ["Appearance", "Light, dark, or system"],
      ["Startup", "Open when you sign in"],
      ["Shortcut", "Open Tallowin from anywhere"],
      ["Updates", "Check and install new versions"],
      ["Help", "Fix common problems"],
      ["About", "Version, privacy, terms"],
      ["Safety", "Blocked people"],
    ]);
    fireEvent.click(within(rail).getByRole("button", { name: /Safety/ }));
    expect(onSection).toHaveBeenCalledWith("safety");
    render(<SettingsScreen section="safety" />);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Safety");
  });

  it.each([
    [StartupSection, "These settings are only in the Tallowin desktop app."],
    [ShortcutSection, "This setting is only in the Tallowin desktop app."],
    [UpdatesSection, "Updates are only in the installed Tallowin desktop app."],
  ])("outside the program %o shows only its hint", (Section, hint) => {
    render(<Section />);
    expect(screen.getByText(hint)).toBeInTheDocument();
    expect(screen.queryByRole("button")).toBeNull();
    expect(screen.queryByRole("switch")).toBeNull();
  });
});

describe("appearance", () => {
  it("stores and applies the choice, and follows the computer while System is chosen", () => {
    let dark = false;
    const listeners = new Set<() => void>();
    vi.stubGlobal("matchMedia", () => ({
      get matches() {
        return dark;
      },
      addEventListener: (_: string, l: () => void) => listeners.add(l),
      removeEventListener: (_: string, l: () => void) => listeners.delete(l),
    }));
    render(<AppearanceSection />);
    expect(screen.getByRole("button", { name: "System" })).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(screen.getByRole("button", { name: "Dark" }));
    expect(localStorage.getItem(KEY_THEME)).toBe("dark");
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(screen.getByRole("button", { name: "Dark" })).toHaveAttribute("aria-pressed", "true");
    fireEvent.click(screen.getByRole("button", { name: "System" }));
    expect(document.documentElement.dataset.theme).toBe("light");
    dark = true;
    listeners.forEach((l) => l());
    expect(document.documentElement.dataset.theme).toBe("dark");
  });
});

describe("startup", () => {
  it("shows the saved switches, and reverts with the core's error when a change fails", async () => {
    const fake = installFakeBridge((cmd) => {
      if (cmd === "startup_settings") return { launchAtLogin: true, startMinimized: false };
      throw "Could not write the autostart entry.";
    });
    render(<StartupSection />);
    const launch = screen.getByRole("switch", { name: "Open Tallowin when you sign in" });
    const minimized = screen.getByRole("switch", { name: "Start minimized" });
    expect(launch).toBeDisabled();
    await vi.waitFor(() => expect(launch).toBeEnabled());
    expect(minimized).toHaveAttribute("aria-checked", "false");
    fireEvent.click(launch);
    expect(launch).toHaveAttribute("aria-checked", "false");
    expect(minimized).toBeDisabled();
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not write the autostart entry.");
    expect(launch).toHaveAttribute("aria-checked", "true");
    expect(fake.invoke).toHaveBeenCalledWith("set_startup_settings", { settings: { launchAtLogin: false, startMinimized: false } });
  });

  it("says so when the settings cannot be loaded", async () => {
    installFakeBridge(() => {
      throw 42;
    });
    render(<StartupSection />);
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not load startup settings.");
  });
});

describe("shortcut section", () => {
  function core(saved: { shortcut: string; active: boolean }, refuse?: string) {
    return installFakeBridge((cmd, args) => {
      if (cmd === "open_shortcut") return saved;
      if (refuse) throw refuse;
      saved = { shortcut: String(args?.shortcut), active: args?.shortcut !== "" };
      return saved;
    });
  }
  const key = (init: KeyboardEventInit) => fireEvent.keyDown(window, init);

  it("records Ctrl+Shift+K after refusing Shift+K and ignoring a lone modifier", async () => {
    const fake = core({ shortcut: "Ctrl+Alt+S", active: true });
    const pageKeys = vi.fn();
    document.addEventListener("keydown", pageKeys);
    render(<ShortcutSection />);
    expect(await screen.findByLabelText("Ctrl + Alt + S")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /^Reset to/ })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Change shortcut" }));
    expect(screen.getByText("Press keys…")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Cancel" })).toHaveFocus();
    expect(screen.getByText("Hold Ctrl, Alt or the Super key and press another key. Esc cancels.")).toBeInTheDocument();
    key({ key: "K", code: "KeyK", shiftKey: true });
    expect(screen.getByRole("alert")).toHaveTextContent("Include Ctrl, Alt or the Super key in the shortcut.");
    key({ key: "Control", code: "ControlLeft", ctrlKey: true });
    expect(screen.getByText("Press keys…")).toBeInTheDocument();
    key({ key: "K", code: "KeyK", ctrlKey: true, shiftKey: true });
    expect(await screen.findByLabelText("Ctrl + Shift + K")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(fake.invoke).toHaveBeenCalledWith("set_open_shortcut", { shortcut: "Ctrl+Shift+K" });
    expect(pageKeys).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Reset to Ctrl + Alt + S" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Change shortcut" })).toHaveFocus();
    document.removeEventListener("keydown", pageKeys);
  });

  it("shows Off and the reset button, without Turn off, once turned off", async () => {
    core({ shortcut: "Ctrl+Alt+S", active: true });
    render(<ShortcutSection />);
    fireEvent.click(await screen.findByRole("button", { name: "Turn off" }));
    expect(await screen.findByText("Off")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Reset to Ctrl + Alt + S" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Turn off" })).toBeNull();
  });

  it("warns about a saved shortcut that does not work, and shows the core's refusal", async () => {
    core({ shortcut: "Ctrl+Alt+T", active: false }, "Another app is already using Ctrl+Alt+S. Try a different one.");
    render(<ShortcutSection />);
    expect(await screen.findByText("Another app is using this shortcut, so it isn't working. Choose a different one.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Reset to Ctrl + Alt + S" }));
    expect(screen.getByRole("button", { name: "Saving…" })).toBeDisabled();
    expect(await screen.findByRole("alert")).toHaveTextContent("Another app is already using Ctrl+Alt+S. Try a different one.");
    expect(screen.getByLabelText("Ctrl + Alt + T")).toBeInTheDocument();
  });
});

describe("help", () => {
  it("copies a step's commands one per line and reads Copied for 1500 ms", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    vi.useFakeTimers();
    render(<HelpSection />);
    expect(document.getElementById("closes-after-ten-seconds")).not.toBeNull();
    expect(screen.getAllByRole("listitem")).toHaveLength(5);
    await act(async () => fireEvent.click(screen.getAllByRole("button", { name: "Copy commands" })[1]!));
    expect(writeText).toHaveBeenCalledWith("sudo cp /etc/ld.so.preload /etc/ld.so.preload.bak\nsudo sed -i '/asproxy/Id' /etc/ld.so.preload");
    expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(1499));
    expect(screen.getByRole("button", { name: "Copied" })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(1));
    expect(screen.getAllByRole("button", { name: "Copy commands" })).toHaveLength(2);
  });
});

describe("Linux wording", () => {
  const WINDOWS_WORDS = /Windows|PowerShell|netsh|%LOCALAPPDATA%|Winsock/;
  it.each([
    ["Startup", <StartupSection />],
    ["Shortcut", <ShortcutSection />],
    ["Help", <HelpSection />],
    ["About", <AboutSection />],
    ["the rail", <SettingsRail section="appearance" onSection={() => {}} />],
  ])("%s names nothing of Windows", async (_, element) => {
    installFakeBridge((cmd) => (cmd === "startup_settings" ? { launchAtLogin: true, startMinimized: true } : { shortcut: "Ctrl+Super+S", active: true }));
    const { container } = render(element);
    await act(async () => {});
    const texts = [
      container.textContent ?? "",
      ...[...container.querySelectorAll("[title], [aria-label]")].map((e) => `${e.getAttribute("title")} ${e.getAttribute("aria-label")}`),
    ];
    expect(texts.join("\n")).not.toMatch(WINDOWS_WORDS);
  });

  it("the Linux table names nothing of Windows, and the Windows table keeps its own words", () => {
    const all = (value: unknown): string[] =>
      typeof value === "string" ? [value] : value && typeof value === "object" ? Object.values(value).flatMap(all) : [];
    expect(all(LINUX_TEXTS).filter((text) => WINDOWS_WORDS.test(text))).toEqual([]);
    expect(WINDOWS_TEXTS.closesSoon.steps[2]).toMatchObject({ commands: ["netsh winsock reset", "netsh int ip reset", "ipconfig /flushdns"] });
  });
});
