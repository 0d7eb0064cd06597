// The program's updater: finds a newer signed release, downloads and
// installs it, and starts the new version.
import { call, isDesktop, openChannel } from "./core";
import { surfaceFailure } from "./policies";

export interface AvailableUpdate {
  version: string;
  /** Release notes; empty when the release has none. */
  notes: string;
}

/** Download progress as the core reports it while installing. */
export type DownloadEvent = { event: "Started"; contentLength: number | null } | { event: "Progress"; chunkLength: number };

export const CHECK_FAILED = "Could not check for updates. Try again later.";
export const INSTALL_FAILED = "The update could not be installed. Try again later.";
/** The core's answer when the program was built without an update feed (a development build). */
export const NO_FEED = "This build of Tallowin has no update feed.";
/** The core's answer when the system's package manager installed the program. */
export const UPDATES_FROM_SYSTEM = "Tallowin was installed by your system. Updates come through its software updates.";

function asUpdate(value: unknown): AvailableUpdate | null {
  if (value === null || typeof value !== "object") return null;
  const v = value as { version?: unknown; notes?: unknown };
  if (typeof v.version !== "string" || v.version === "") return null;
  return { version: v.version, notes: typeof v.notes === "string" ? v.notes : "" };
}

/**
 * One progress message: JSON text such as
 * {"event":"Started","data":{"contentLength":1234}} (null when unknown) or
 * {"event":"Progress","data":{"chunkLength":512}}.
 */
export function parseDownloadEvent(bytes: ArrayBuffer): DownloadEvent | null {
  let message: { event?: unknown; data?: { contentLength?: unknown; chunkLength?: unknown } | null };
  try {
    message = JSON.parse(new TextDecoder().decode(bytes)) as typeof message;
  } catch {
    return null;
  }
  const length = (n: unknown) => (typeof n === "number" && Number.isFinite(n) && n >= 0 ? n : null);
  if (message?.event === "Started") return { event: "Started", contentLength: length(message.data?.contentLength) };
  if (message?.event === "Progress") return { event: "Progress", chunkLength: length(message.data?.chunkLength) ?? 0 };
  return null;
}

/** Asks the feed for a newer release; null when this one is current. */
export async function checkForUpdate(): Promise<AvailableUpdate | null> {
  if (!isDesktop()) return null;
  return asUpdate(await surfaceFailure(call("plugin:updater|check"), CHECK_FAILED));
}

/**
 * Downloads, verifies and installs the release the last check found,
 * reporting progress to `onEvent`. Resolves once it is installed.
 */
export async function downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void> {
  if (!isDesktop()) return;
  const channel = await surfaceFailure(
    openChannel((bytes) => {
      const event = parseDownloadEvent(bytes);
      if (event) onEvent(event);
    }),
    INSTALL_FAILED,
  );
  try {
    await surfaceFailure(call("plugin:updater|download_and_install", { onEvent: channel.handle }), INSTALL_FAILED);
  } finally {
    channel.close();
  }
}

/** Starts the installed program anew; this page ends with it. */
export async function relaunch(): Promise<void> {
  if (!isDesktop()) return;
  await surfaceFailure(call("plugin:process|restart"), INSTALL_FAILED);
}
