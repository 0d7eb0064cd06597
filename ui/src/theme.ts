import { KEY_THEME, readStored, writeStored } from "./session/model";

export type ThemeChoice = "light" | "dark" | "system";

const DARK_QUERY = "(prefers-color-scheme: dark)";

/** The stored choice; anything but "light" or "dark" follows the system. */
export function readThemeChoice(): ThemeChoice {
  const stored = readStored(KEY_THEME);
  return stored === "light" || stored === "dark" ? stored : "system";
}

/** The computer's colour preference, when the page can see it. */
export function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

/** Calls back whenever the computer's colour preference changes. */
export function watchSystemTheme(onChange: () => void): () => void {
  if (typeof window.matchMedia !== "function") return () => {};
  const query = window.matchMedia(DARK_QUERY);
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}

/** Sets <html data-theme> to the colours the choice means right now. */
export function applyTheme(choice: ThemeChoice, root: HTMLElement = document.documentElement): void {
  root.dataset.theme = choice === "dark" || (choice === "system" && systemPrefersDark()) ? "dark" : "light";
}

/** Applies the stored colour theme; the page does this as it starts. */
export function applyStoredTheme(root: HTMLElement = document.documentElement): void {
  applyTheme(readThemeChoice(), root);
}

/** Stores and applies a new choice. */
export function chooseTheme(choice: ThemeChoice): void {
  writeStored(KEY_THEME, choice);
  applyTheme(choice);
}
