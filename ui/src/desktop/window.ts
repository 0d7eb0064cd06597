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
