// What a cell reads as outside its editor: the text that search and filters
// look at, the normalized value that finds duplicates, the text a copy
// button copies, a card's field text and the sort key. Also the rules for
// web and e-mail addresses and the locale's number and date formats.
import {
  countText,
  DELETED_ROW,
  fileName,
  isBlank,
  isEmptyCell,
  itemsOf,
  LINK_KINDS,
  localeNumbers,
  plainText,
  rowLabels,
  subColumnsOf,
  targetOf,
  textsOf,
  type VaultColumn,
  type VaultData,
  type VaultTable,
} from "./model";

/** Row labels of the table a link column points to; null when that table is gone. */
export type LinkLabels = (column: VaultColumn) => ReadonlyMap<string, string> | null;

const labelCache = new WeakMap<VaultTable, Map<string, string>>();

/** Link labels read from `data`; each table's labels are worked out once per version of it. */
export function linkLabels(data: VaultData): LinkLabels {
  return (column) => {
    const id = targetOf(column);
    const table = id === null ? undefined : data.tables.find((t) => t.id === id);
    if (!table) return null;
    let labels = labelCache.get(table);
    if (!labels) {
      labels = rowLabels(table);
      labelCache.set(table, labels);
    }
    return labels;
  };
}

/** The labels of the rows a link or links cell names; null for an id no longer there. */
export function linkedLabels(column: VaultColumn, value: unknown, labels: LinkLabels): Array<string | null> {
  const ids = column.kind === "link" ? (typeof value === "string" && value !== "" ? [value] : []) : textsOf(value);
  const map = labels(column);
  return ids.map((id) => map?.get(id) ?? null);
}

/** The texts of a list-like cell one by one: items, link labels or file names. */
export function itemTexts(column: VaultColumn, value: unknown, labels: LinkLabels): string[] {
  if (LINK_KINDS.has(column.kind)) return linkedLabels(column, value, labels).filter((l): l is string => l !== null);
  if (column.kind === "files") return textsOf(value).map(fileName);
  return textsOf(value);
}

/** The text of a cell for searching and filtering (not lower-cased). */
export function searchText(column: VaultColumn, value: unknown, labels: LinkLabels): string {
  if (isBlank(value) || column.kind === "password") return "";
  switch (column.kind) {
    case "checkbox":
      return value === true ? "yes" : "no";
    case "link":
    case "links":
    case "list":
    case "files":
      return itemTexts(column, value, labels).join(" ");
    case "subtable": {
      const subs = subColumnsOf(column);
      return itemsOf(value)
        .flatMap((item) => subs.map((sub) => searchText(sub, item.cells[sub.id], labels)))
        .filter((t) => t !== "")
        .join(" ");
    }
    default:
      return plainText(value);
  }
}

/** The normalized value of a cell, for duplicates and repeated values; empty for an empty cell. */
export function normalizedValue(column: VaultColumn, value: unknown): string {
  if (column.kind === "checkbox") return value === true ? "yes" : "no";
  if (column.kind === "subtable") {
    const items = itemsOf(value);
    if (items.length === 0) return "";
    const subs = subColumnsOf(column);
    return JSON.stringify(items.map((item) => subs.map((sub) => normalizedValue(sub, item.cells[sub.id]))));
  }
  if (Array.isArray(value)) {
    const texts = textsOf(value);
    if (texts.length === 0) return "";
    return JSON.stringify(texts.map((t) => (LINK_KINDS.has(column.kind) ? t : normalizeText(t))));
  }
  if (isBlank(value)) return "";
  if (typeof value === "string" && !LINK_KINDS.has(column.kind)) return normalizeText(value);
  return plainText(value);
}

function normalizeText(text: string): string {
  const lower = text.trim().toLowerCase();
  // Most texts hold no white space but single spaces: no replacing then.
  return /[^\S ]| {2}/.test(lower) ? lower.replace(/\s+/g, " ") : lower;
}

/** What a cell's copy button copies. */
export function copyText(column: VaultColumn, value: unknown, labels: LinkLabels): string {
  switch (column.kind) {
    case "checkbox":
      return value === true ? "Yes" : "No";
    case "link":
    case "links":
      return linkedLabels(column, value, labels)
        .map((l) => l ?? DELETED_ROW)
        .join("\n");
    case "date":
      return formatDate(plainText(value));
    case "list":
    case "files":
      return itemTexts(column, value, labels).join("\n");
    default:
      return plainText(value);
  }
}

/** Whether a cell gets a copy button: every non-empty cell but passwords and sub-tables. */
export function copyable(column: VaultColumn, value: unknown): boolean {
  return column.kind !== "password" && column.kind !== "subtable" && !isEmptyCell(column.kind, value);
}

export const HIDDEN_PASSWORD = "••••••••";

/** A cell's text on a card; empty when the card leaves it out. */
export function cardText(column: VaultColumn, value: unknown, labels: LinkLabels): string {
  if (isEmptyCell(column.kind, value)) return "";
  switch (column.kind) {
    case "password":
      return HIDDEN_PASSWORD;
    case "subtable":
      return countText(itemsOf(value).length, "item", "items");
    case "checkbox":
      return value === true ? "Yes" : "";
    case "date":
      return formatDate(plainText(value));
    case "link":
    case "links":
      return linkedLabels(column, value, labels)
        .map((l) => l ?? DELETED_ROW)
        .join(", ");
    case "list":
    case "files":
      return itemTexts(column, value, labels).join(", ");
    default:
      return plainText(value);
  }
}

/** The key a column sorts by: a number, a boolean, a text, or null for none. */
export function sortKey(column: VaultColumn, value: unknown, labels: LinkLabels): string | number | boolean | null {
  switch (column.kind) {
    case "checkbox":
      return value === true;
    case "number":
      return typeof value === "number" && Number.isFinite(value) ? value : null;
    case "subtable": {
      const n = itemsOf(value).length;
      return n > 0 ? n : null;
    }
    case "link":
    case "links":
    case "list":
    case "files":
      return itemTexts(column, value, labels)[0] ?? null;
    default: {
      const text = plainText(value);
      return text === "" ? null : text;
    }
  }
}

const SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;

/**
 * The address to open for a cell's text, or null when it is not a valid web
 * address: no white space, http or https (https put in front when there is no
 * scheme), and a host with a dot or the local host.
 */
export function webAddress(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === "" || /\s/.test(trimmed)) return null;
  let url: URL;
  try {
    url = new URL(SCHEME.test(trimmed) ? trimmed : `https://${trimmed}`);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (!url.hostname.includes(".") && url.hostname !== "localhost") return null;
  return url.href;
}

/** A web address as a button shows it: without http(s):// and a trailing "/". */
export function shownAddress(text: string): string {
  return text
    .trim()
    .replace(/^https?:\/\//i, "")
    .replace(/\/$/, "");
}

/** Whether a text looks like an e-mail address: a name, "@", a domain with a dot. */
export function looksLikeEmail(text: string): boolean {
  return /^[^\s@]+@[^\s@]*\.[^\s@]*$/.test(text.trim());
}

const DATE_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The calendar day a date text names, as a UTC time; null when it names none. */
export function dateValue(text: string): number | null {
  const match = DATE_TEXT.exec(text);
  if (!match) return null;
  const [y, m, d] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const time = Date.UTC(y, m - 1, d);
  const back = new Date(time);
  return back.getUTCFullYear() === y && back.getUTCMonth() === m - 1 && back.getUTCDate() === d ? time : null;
}

const dateFormat = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeZone: "UTC" });
const numberFormat = localeNumbers({ maximumFractionDigits: 20 });

/** A date text in the locale's medium format; the text itself when it is not a valid date. */
export function formatDate(text: string): string {
  const time = dateValue(text);
  return time === null ? text : dateFormat.format(time);
}

export function formatNumber(value: unknown): string {
  return typeof value === "number" && Number.isFinite(value) ? numberFormat.format(value) : plainText(value);
}
