// What an editor stores for what the user typed or chose: null for empty,
// never an empty text, an empty list or a sub-table without items.
import type { SubItem } from "./model";

/** A number field's text: a finite number, else null. */
export function numberInput(text: string): number | null {
  const trimmed = text.trim();
  const n = trimmed === "" ? NaN : Number(trimmed);
  return Number.isFinite(n) ? n : null;
}

export function textInput(text: string): string | null {
  return text === "" ? null : text;
}

export function hasLineBreak(text: string): boolean {
  return /[\r\n]/.test(text);
}

/** The lines a text field shows: one per line of its text, up to six. */
export function lineRows(text: string): number {
  return Math.min(6, Math.max(1, text.split("\n").length));
}

/** A list field: one item per line, trimmed, empty lines dropped. */
export function listInput(text: string): string[] | null {
  const items = text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
  return items.length > 0 ? items : null;
}

/** The lines a list field shows: its items, and one more for typing. */
export function listRows(itemCount: number): number {
  return Math.min(6, Math.max(1, itemCount + 1));
}

/** The lines a notes field shows, by its line count. */
export function notesRows(text: string): number {
  return Math.min(6, Math.max(2, text.split("\n").length));
}

/** A notes text shown shortened, with "Show all". */
export function notesIsLong(text: string): boolean {
  return text.split("\n").length > 3 || text.length > 160;
}

/** A list after adding references: those already in it are not listed twice. */
export function withAttached(existing: readonly string[], added: readonly string[]): string[] | null {
  const next = [...existing];
  for (const reference of added) if (!next.includes(reference)) next.push(reference);
  return next.length > 0 ? next : null;
}

/** A list without one entry; null when nothing is left. */
export function without(existing: readonly string[], entry: string): string[] | null {
  const next = existing.filter((e) => e !== entry);
  return next.length > 0 ? next : null;
}

/** Sub-table items after a change; null when none are left. */
export function itemsInput(items: readonly SubItem[]): SubItem[] | null {
  return items.length > 0 ? [...items] : null;
}
