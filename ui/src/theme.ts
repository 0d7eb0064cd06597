import { KEY_THEME, readStored } from "./session/model";

/** Applies the stored colour theme; "system" or nothing follows the OS. */
export function applyStoredTheme(root: HTMLElement = document.documentElement): void {
  const theme = readStored(KEY_THEME);
  if (theme === "light" || theme === "dark") root.dataset.theme = theme;
  else delete root.dataset.theme;
}
