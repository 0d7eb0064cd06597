// The Vault as the screen edits it: the records that travel to and from the
// core, the column kinds, and how a cell's stored value reads. Values from a
// file are not trusted to have the shape their kind asks for: a reader that
// meets another shape treats the cell as empty.

export interface VaultColumn {
  id: string;
  name: string;
  kind: string;
  /** Further properties, kept as they came (target, columns, preview, …). */
  [property: string]: unknown;
}

export interface VaultRow {
  id: string;
  cells: Record<string, unknown>;
}

export interface VaultTable {
  id: string;
  name: string;
  category: string;
  columns: VaultColumn[];
  rows: VaultRow[];
}

export interface VaultData {
  tables: VaultTable[];
}

/** A sub-table item: stored like a row. */
export type SubItem = VaultRow;

export const KINDS = [
  { id: "text", label: "Text" },
  { id: "notes", label: "Notes" },
  { id: "number", label: "Number" },
  { id: "date", label: "Date" },
  { id: "checkbox", label: "Yes / no" },
  { id: "email", label: "Email" },
  { id: "url", label: "URL" },
  { id: "password", label: "Password" },
  { id: "link", label: "Link" },
  { id: "list", label: "List" },
  { id: "links", label: "List of links" },
  { id: "subtable", label: "Sub-table" },
  { id: "files", label: "Files" },
] as const;

export type ColumnKind = (typeof KINDS)[number]["id"];

/** Kinds a sub-table's own columns may have. */
export const SUB_KINDS = KINDS.filter((k) => k.id !== "link" && k.id !== "links" && k.id !== "subtable");

/** Kinds whose value is a list of texts. */
export const LIST_KINDS: ReadonlySet<string> = new Set(["list", "links", "files"]);
export const LINK_KINDS: ReadonlySet<string> = new Set(["link", "links"]);

export const DELETED_ROW = "Deleted row";
export const UNTITLED = "Untitled";

/** The texts of a list value; anything but a list of texts reads as none. */
export function textsOf(value: unknown): string[] {
  return Array.isArray(value) && value.every((v) => typeof v === "string") ? (value as string[]) : [];
}

/** The items of a sub-table value: the entries that are objects with `cells`. */
export function itemsOf(value: unknown): SubItem[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (v): v is SubItem =>
      typeof v === "object" &&
      v !== null &&
      typeof (v as { cells?: unknown }).cells === "object" &&
      (v as { cells?: unknown }).cells !== null &&
      !Array.isArray((v as { cells?: unknown }).cells),
  );
}

/** A sub-table column's own columns. */
export function subColumnsOf(column: VaultColumn): VaultColumn[] {
  const columns = column.columns;
  if (!Array.isArray(columns)) return [];
  return columns
    .filter(
      (c): c is VaultColumn => typeof c === "object" && c !== null && typeof (c as VaultColumn).id === "string" && typeof (c as VaultColumn).kind === "string",
    )
    .map((c) => (typeof c.name === "string" ? c : { ...c, name: "" }));
}

/** The id of the table a link column points to, when it names one. */
export function targetOf(column: VaultColumn): string | null {
  return typeof column.target === "string" && column.target !== "" ? column.target : null;
}

/** Whether a files column shows image previews (it does unless told not to). */
export function showsPreviews(column: VaultColumn): boolean {
  return column.preview !== false;
}

/** A missing key, null or an empty text. */
export function isBlank(value: unknown): boolean {
  return value === undefined || value === null || value === "";
}

/** Whether a cell counts as empty for its column's kind. */
export function isEmptyCell(kind: string, value: unknown): boolean {
  if (isBlank(value)) return true;
  if (LIST_KINDS.has(kind)) return textsOf(value).length === 0;
  if (kind === "subtable") return itemsOf(value).length === 0;
  return false;
}

/** A value as one line of text: Yes and No for true and false. */
export function plainText(value: unknown): string {
  if (isBlank(value)) return "";
  if (typeof value === "string") return value;
  if (typeof value === "boolean") return value ? "Yes" : "No";
  if (typeof value === "number") return String(value);
  if (Array.isArray(value) && value.every((v) => typeof v === "string")) return value.join("\n");
  return JSON.stringify(value);
}

const LABEL_KINDS: ReadonlySet<string> = new Set(["text", "email", "number", "date"]);

/**
 * The label of the row at `position`: the first text, email, number or date
 * cell that is neither empty nor a list, else "Row <position + 1>".
 */
export function rowLabel(columns: readonly VaultColumn[], row: VaultRow, position: number): string {
  for (const column of columns) {
    if (!LABEL_KINDS.has(column.kind)) continue;
    const value = row.cells[column.id];
    if (isBlank(value) || Array.isArray(value)) continue;
    return plainText(value);
  }
  return `Row ${position + 1}`;
}

/** Row labels of one table by row id; an id not in the table has none. */
export function rowLabels(table: VaultTable): Map<string, string> {
  const labels = new Map<string, string>();
  table.rows.forEach((row, i) => labels.set(row.id, rowLabel(table.columns, row, i)));
  return labels;
}

/** The last part of an attachment reference: the file's name. */
export function fileName(reference: string): string {
  const parts = reference.split(/[/\\]/);
  return parts[parts.length - 1] ?? reference;
}

const IMAGE_NAME = /\.(png|jpe?g|jfif|gif|webp|bmp|avif|ico|svg)$/i;

export function isImageName(name: string): boolean {
  return IMAGE_NAME.test(name);
}

/**
 * The locale's number format with `options`. Without a locale (the C
 * locale, whose numbers have no separators) thousands are grouped still.
 */
export function localeNumbers(options: Intl.NumberFormatOptions = {}): Intl.NumberFormat {
  const posix = new Intl.NumberFormat().resolvedOptions().locale.includes("-u-va-posix");
  return new Intl.NumberFormat(undefined, posix ? { useGrouping: true, ...options } : options);
}

const COUNT = localeNumbers();

/** A count in the locale's digits, with its separators ("10,000"). */
export function countNumber(n: number): string {
  return COUNT.format(n);
}

/** "<n> items", "1 item", the number in the locale's way. */
export function countText(n: number, one: string, many: string): string {
  return `${countNumber(n)} ${n === 1 ? one : many}`;
}

export function tableName(table: VaultTable): string {
  return table.name || UNTITLED;
}

export interface CategoryGroup {
  /** The category as the group's first table wrote it (trimmed); empty for none. */
  label: string;
  tables: VaultTable[];
}

/**
 * Tables grouped by category, compared trimmed and in lower case: the group
 * without a category first, then the others in the locale's alphabetical
 * order. Tables keep their Vault order within a group.
 */
export function categoryGroups(tables: readonly VaultTable[]): CategoryGroup[] {
  const groups = new Map<string, CategoryGroup>();
  for (const table of tables) {
    const label = table.category.trim();
    const key = label.toLowerCase();
    const group = groups.get(key) ?? { label, tables: [] };
    group.tables.push(table);
    groups.set(key, group);
  }
  const collator = new Intl.Collator();
  return [...groups.entries()].sort(([a], [b]) => (a === "" ? -1 : b === "" ? 1 : collator.compare(a, b))).map(([, group]) => group);
}

/** The distinct categories in use, as their first tables wrote them. */
export function categories(tables: readonly VaultTable[]): string[] {
  return categoryGroups(tables)
    .map((g) => g.label)
    .filter((label) => label !== "");
}

const isText = (v: unknown): v is string => typeof v === "string";
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The Vault the core read, checked for the shape the screen relies on; null when it has another. */
export function parseVaultData(value: unknown): VaultData | null {
  if (!isObject(value) || !Array.isArray(value.tables)) return null;
  const tables: VaultTable[] = [];
  for (const t of value.tables) {
    if (!isObject(t) || !isText(t.id) || !isText(t.name) || !Array.isArray(t.columns) || !Array.isArray(t.rows)) return null;
    if (!t.columns.every((c) => isObject(c) && isText(c.id) && isText(c.name) && isText(c.kind))) return null;
    if (!t.rows.every((r) => isObject(r) && isText(r.id) && isObject(r.cells))) return null;
    tables.push({
      id: t.id,
      name: t.name,
      category: isText(t.category) ? t.category : "",
      columns: t.columns as VaultColumn[],
      rows: t.rows as VaultRow[],
    });
  }
  return { tables };
}

/**
 * Whether two Vaults would be saved as different JSON texts. Parts that are
 * the same object are skipped, so comparing a working copy with the Vault it
 * came from costs about one look per row plus the rows that were changed.
 */
export function vaultsDiffer(a: VaultData, b: VaultData): boolean {
  if (a === b) return false;
  if (a.tables.length !== b.tables.length) return true;
  return a.tables.some((t, i) => {
    const u = b.tables[i]!;
    if (t === u) return false;
    if (t.id !== u.id || t.name !== u.name || t.category !== u.category || t.rows.length !== u.rows.length) return true;
    if (t.columns !== u.columns && JSON.stringify(t.columns) !== JSON.stringify(u.columns)) return true;
    return t.rows.some((r, j) => r !== u.rows[j] && JSON.stringify(r) !== JSON.stringify(u.rows[j]));
  });
}
