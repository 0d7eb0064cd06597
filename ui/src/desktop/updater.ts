// The program's updater: finds a newer signed release, downloads and
// installs it, and starts the new version.
import { call, isDesktop, listen } from "./core";
import { surfaceFailure } from "./policies";

export interface AvailableUpdate {
  version: string;
  /** Release notes; empty when the release has none. */
  notes: string;
}

/** Download progress as the core reports it while installing. */
export type DownloadEvent =
  | { event: "Started"; contentLength: number | null }
  | { event: "Progress"; chunkLength: number };

export const CHECK_FAILED = "Could not check for updates. Try again later.";
export const INSTALL_FAILED = "The update could not be installed. Try again later.";

function asUpdate(value: unknown): AvailableUpdate | null {
  if (value === null || typeof value !== "object") return null;
  const v = value as { version?: unknown; notes?: unknown };
  if (typeof v.version !== "string" || v.version === "") return null;
  return { version: v.version, notes: typeof v.notes === "string" ? v.notes : "" };
}

function asDownloadEvent(payload: unknown): DownloadEvent | null {
  if (payload === null || typeof payload !== "object") return null;
  const p = payload as { event?: unknown; contentLength?: unknown; chunkLength?: unknown };
  const length = (n: unknown) => (typeof n === "number" && Number.isFinite(n) && n >= 0 ? n : null);
  if (p.event === "Started") return { event: "Started", contentLength: length(p.contentLength) };
  if (p.event === "Progress") return { event: "Progress", chunkLength: length(p.chunkLength) ?? 0 };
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
  const stop = listen("update-download", (payload) => {
    const event = asDownloadEvent(payload);
    if (event) onEvent(event);
  });
  try {
    await surfaceFailure(call("plugin:updater|download_and_install"), INSTALL_FAILED);
  } finally {
    stop();
  }
}

/** Starts the installed program anew; this page ends with it. */
export async function relaunch(): Promise<void> {
  if (!isDesktop()) return;
  await surfaceFailure(call("plugin:process|restart"), INSTALL_FAILED);
}
