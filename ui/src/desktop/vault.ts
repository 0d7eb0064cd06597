// The Vault's file commands. Every failure rejects with an Error carrying the
// core's sentence, or the sentence each helper names when the core gave none.
// A cancelled dialog resolves with null.
import { call } from "./core";
import { failureError, surfaceFailure } from "./policies";

const OPEN_FAILED = "Could not open the Vault file.";
const SAVE_FAILED = "Could not save the Vault file.";
const USE_FAILED = "Could not use that file.";
const GENERIC = "Something went wrong with the Vault file.";

function pathOrNull(value: unknown): string | null {
  if (value === null) return null;
  if (typeof value !== "string") throw failureError(null, USE_FAILED);
  return value;
}

/** Asks for a place and creates an empty Vault there; its path, or null when cancelled. */
export async function vaultCreate(): Promise<string | null> {
  return pathOrNull(await surfaceFailure(call("vault_create"), USE_FAILED));
}

/** Asks for a Vault file that opens; its path, or null when cancelled. */
export async function vaultPick(): Promise<string | null> {
  return pathOrNull(await surfaceFailure(call("vault_pick"), USE_FAILED));
}

/** The whole content of the Vault at `path`, as the core sent it. */
export async function vaultRead(path: string): Promise<unknown> {
  return surfaceFailure(call("vault_read", { path }), OPEN_FAILED);
}

export async function vaultWrite(path: string, data: { tables: unknown[] }): Promise<void> {
  await surfaceFailure(call("vault_write", { path, data: { tables: data.tables } }), SAVE_FAILED);
}

/**
 * Asks where to keep a copy of the Vault at `path` and makes an empty Vault
 * there with the attachments beside it, for the working copy to be saved to;
 * the copy's path and whether every attachment came, or null when cancelled.
 */
export async function vaultSaveCopy(path: string): Promise<{ path: string; attachments: boolean } | null> {
  const result = await surfaceFailure(call("vault_save_copy", { path }), USE_FAILED);
  if (result === null) return null;
  const copy = result as { path?: unknown; attachments?: unknown };
  if (typeof copy !== "object" || typeof copy.path !== "string") throw failureError(null, USE_FAILED);
  return { path: copy.path, attachments: copy.attachments !== false };
}

/** Copies chosen files into the table's attachments folder; their references, or null when cancelled. */
export async function vaultAttach(path: string, table: string): Promise<string[] | null> {
  const result = await surfaceFailure(call("vault_attach", { path, table }), USE_FAILED);
  if (result === null) return null;
  if (!Array.isArray(result) || !result.every((r) => typeof r === "string")) throw failureError(null, USE_FAILED);
  return result;
}

/** A data URL of an attached image. */
export async function vaultAttachmentPreview(path: string, file: string): Promise<string> {
  const result = await surfaceFailure(call("vault_attachment_preview", { path, file }), GENERIC);
  if (typeof result !== "string") throw failureError(null, GENERIC);
  return result;
}

export async function vaultOpenAttachment(path: string, file: string): Promise<void> {
  await surfaceFailure(call("vault_open_attachment", { path, file }), USE_FAILED);
}

export async function vaultRevealAttachment(path: string, file: string): Promise<void> {
  await surfaceFailure(call("vault_reveal_attachment", { path, file }), USE_FAILED);
}
