// The interface's only way to the desktop core. Every helper works in an
// ordinary browser too: outside the desktop program it does nothing and
// returns its empty result.
export type { InjectedBridge, Unsubscribe } from "./types";
export { isDesktop, listen } from "./core";
export {
  failureError,
  ignoreFailure,
  surfaceFailure,
  withFallback,
} from "./policies";
export { idleSeconds, quitApp } from "./app";
export { openLink, safeLinkUrl } from "./links";
export { startWatchdogBeat } from "./watchdog";
export {
  closeWindow,
  isWindowMaximized,
  minimizeWindow,
  startWindowDrag,
  toggleMaximizeWindow,
} from "./window";
export { notifyDesktop } from "./notify";
