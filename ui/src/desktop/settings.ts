// The program's own settings: start-up and the open shortcut. Failures reach
// the Settings screen as Errors carrying the core's sentence.
import { call, isDesktop } from "./core";
import { failureError, surfaceFailure } from "./policies";

export interface StartupSettings {
  launchAtLogin: boolean;
  startMinimized: boolean;
}

export interface OpenShortcut {
  /** Accelerator text such as "Ctrl+Alt+S"; empty for none. */
  shortcut: string;
  /** Whether that shortcut is registered right now. */
  active: boolean;
}

export const DEFAULT_SHORTCUT = "Ctrl+Alt+S";

function asStartup(value: unknown, sentence: string): StartupSettings {
  const v = value as Partial<Record<keyof StartupSettings, unknown>> | null;
  if (typeof v?.launchAtLogin !== "boolean" || typeof v.startMinimized !== "boolean") {
    throw failureError(null, sentence);
  }
  return { launchAtLogin: v.launchAtLogin, startMinimized: v.startMinimized };
}

function asShortcut(value: unknown, sentence: string): OpenShortcut {
  const v = value as Partial<Record<keyof OpenShortcut, unknown>> | null;
  if (typeof v?.shortcut !== "string" || typeof v.active !== "boolean") throw failureError(null, sentence);
  return { shortcut: v.shortcut, active: v.active };
}

/** The start-up settings; null outside the program. */
export async function startupSettings(): Promise<StartupSettings | null> {
  if (!isDesktop()) return null;
  const sentence = "Could not load startup settings.";
  return asStartup(await surfaceFailure(call("startup_settings"), sentence), sentence);
}

export async function setStartupSettings(settings: StartupSettings): Promise<void> {
  if (!isDesktop()) return;
  await surfaceFailure(call("set_startup_settings", { settings: { ...settings } }), "Could not change startup settings.");
}

/** The saved open shortcut and whether it works; null outside the program. */
export async function openShortcut(): Promise<OpenShortcut | null> {
  if (!isDesktop()) return null;
  const sentence = "Could not load the shortcut.";
  return asShortcut(await surfaceFailure(call("open_shortcut"), sentence), sentence);
}

/** Saves and registers a new open shortcut ("" turns it off). */
export async function setOpenShortcut(shortcut: string): Promise<OpenShortcut | null> {
  if (!isDesktop()) return null;
  const sentence = "Could not change the shortcut.";
  return asShortcut(await surfaceFailure(call("set_open_shortcut", { shortcut }), sentence), sentence);
}
