// What a cell needs besides its column and value: the open file and table
// (for attachments), link labels and the way to follow a link, the screen's
// error line and the image viewer.
import { createContext, useContext } from "react";
import type { LinkLabels } from "../cellText";
import type { VaultData } from "../model";
import type { PreviewCache } from "../previews";

export interface AttachmentCommands {
  attach(path: string, table: string): Promise<string[] | null>;
  open(path: string, file: string): Promise<void>;
  reveal(path: string, file: string): Promise<void>;
}

export interface CellEnv {
  /** The open Vault file's path. */
  path: string;
  /** The shown table's name, which names its attachments folder. */
  tableName: string;
  data: VaultData;
  labels: LinkLabels;
  files: AttachmentCommands;
  previews: PreviewCache;
  showError(message: string): void;
  /** Shows a table and brings one of its rows into view. */
  goTo(tableId: string, rowId: string): void;
  openImage(src: string, name: string): void;
  newId(): string;
}

export const CellEnvContext = createContext<CellEnv | null>(null);

export function useCellEnv(): CellEnv {
  const env = useContext(CellEnvContext);
  if (!env) throw new Error("Vault cells need a CellEnvContext");
  return env;
}

/** A failure's message for the error line. */
export function failureText(failure: unknown): string {
  return failure instanceof Error && failure.message ? failure.message : "Could not use that file.";
}
