// What the Vault screen remembers on this computer, per table and for all
// tables, in local storage. Each entry is absent for its default.
import { readStored, writeStored } from "../session/model";

export const cardsKey = (tableId: string) => `tallowin.vault-cards.${tableId}`;
export const cardFieldsKey = (tableId: string) => `tallowin.vault-card-fields.${tableId}`;
export const markRepeatedKey = (tableId: string) => `tallowin.vault-mark-repeated.${tableId}`;
export const FIT_KEY = "tallowin.vault-fit";

/** Whether a table shows as cards (default: the grid). */
export function readCards(tableId: string): boolean {
  return readStored(cardsKey(tableId)) === "true";
}

export function writeCards(tableId: string, on: boolean): void {
  writeStored(cardsKey(tableId), on ? "true" : null);
}

/** The columns chosen for a table's cards, or null for automatic. */
export function readCardFields(tableId: string): string[] | null {
  const raw = readStored(cardFieldsKey(tableId));
  if (raw === null) return null;
  try {
    const parsed = JSON.parse(raw) as unknown;
    return Array.isArray(parsed) && parsed.every((v) => typeof v === "string") ? parsed : null;
  } catch {
    return null;
  }
}

export function writeCardFields(tableId: string, ids: readonly string[] | null): void {
  writeStored(cardFieldsKey(tableId), ids === null ? null : JSON.stringify(ids));
}

/** Whether repeated values are marked in a table (default: yes). */
export function readMarkRepeated(tableId: string): boolean {
  return readStored(markRepeatedKey(tableId)) !== "false";
}

export function writeMarkRepeated(tableId: string, on: boolean): void {
  writeStored(markRepeatedKey(tableId), on ? null : "false");
}

/** Whether the grid fits the page width (one switch for all tables). */
export function readFit(): boolean {
  return readStored(FIT_KEY) === "true";
}

export function writeFit(on: boolean): void {
  writeStored(FIT_KEY, on ? "true" : "false");
}
