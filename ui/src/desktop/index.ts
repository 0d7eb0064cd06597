// The interface's only way to the desktop core. Every helper works in an
// ordinary browser too: outside the desktop program it does nothing and
// returns its empty result.
export type { InjectedBridge, Unsubscribe } from "./types";
export { isDesktop, listen } from "./core";
export { failureError, ignoreFailure, surfaceFailure, withFallback } from "./policies";
export { idleSeconds, quitApp } from "./app";
export { openLink, safeLinkUrl } from "./links";
export { startWatchdogBeat } from "./watchdog";
export { closeWindow, isForeground, isWindowMaximized, minimizeWindow, startWindowDrag, toggleMaximizeWindow } from "./window";
export { notifyDesktop, onNotificationClick, type NotifyPerson } from "./notify";
export { setUnreadBadge } from "./badge";
export {
  vaultAttach,
  vaultAttachmentPreview,
  vaultCreate,
  vaultOpenAttachment,
  vaultPick,
  vaultRead,
  vaultRevealAttachment,
  vaultSaveCopy,
  vaultWrite,
} from "./vault";
export { runGuarded, setCloseGuard, subscribeQuitRequests, type CloseGuard, type GuardedAction } from "./guard";
export { DEFAULT_SHORTCUT, openShortcut, setOpenShortcut, setStartupSettings, startupSettings, type OpenShortcut, type StartupSettings } from "./settings";
export { checkForUpdate, downloadAndInstall, relaunch, type AvailableUpdate, type DownloadEvent } from "./updater";
export {
  captureBegin,
  captureDelete,
  captureFinish,
  captureFolder,
  captureList,
  captureOpen,
  captureReveal,
  captureWrite,
  startSpeakerCapture,
  type RecordingEntry,
  type SpeakerCapture,
} from "./capture";
export {
  desktopLocalChat,
  listOf,
  localChatAvailable,
  localChatFailureText,
  LocalChatFailure,
  localMessageFrom,
  LOCAL_CHAT_PROBLEM,
  type LocalChatCore,
  type LocalChatEvent,
  type LocalChatSummary,
  type LocalDirectoryEntry,
  type LocalFile,
  type LocalMessage,
  type LocalPeer,
  type LocalReplyPreview,
} from "./localChat";
