// Window operations for the page's own title bar. Outside the desktop
// program they do nothing.
import { call, isDesktop } from "./core";
import { ignoreFailure, withFallback } from "./policies";

export async function minimizeWindow(): Promise<void> {
  if (!isDesktop()) return;
  await ignoreFailure(call("plugin:window|minimize"));
}

export async function toggleMaximizeWindow(): Promise<void> {
  if (!isDesktop()) return;
  await ignoreFailure(call("plugin:window|toggle_maximize"));
}

/** Hides the window to the tray; the program keeps running. */
export async function closeWindow(): Promise<void> {
  if (!isDesktop()) return;
  await ignoreFailure(call("plugin:window|close"));
}

/** Starts moving the window with the pointer; call on mousedown in the drag region. */
export async function startWindowDrag(): Promise<void> {
  if (!isDesktop()) return;
  await ignoreFailure(call("plugin:window|start_dragging"));
}

/** Whether the window is maximised; false outside the program or on failure. */
export async function isWindowMaximized(): Promise<boolean> {
  if (!isDesktop()) return false;
  return (await withFallback(call("plugin:window|is_maximized"), false)) === true;
}

/**
 * Whether the user is looking at the page: the document is visible and has
 * focus and, inside the program, the window says it is focused and visible.
 * A window that cannot answer counts as not in the foreground.
 */
export async function isForeground(): Promise<boolean> {
  if (document.visibilityState !== "visible" || !document.hasFocus()) return false;
  if (!isDesktop()) return true;
  const [focused, visible] = await Promise.all([withFallback(call("plugin:window|is_focused"), false), withFallback(call("plugin:window|is_visible"), false)]);
  return focused === true && visible === true;
}
