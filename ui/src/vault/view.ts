// Which rows of a table are seen and in what order: filters, search, sorting,
// the duplicates view, and the sentence shown when nothing is left.
import { sortKey, type LinkLabels } from "./cellText";
import { isEmptyCell, type VaultColumn, type VaultTable } from "./model";
import type { TableIndex } from "./tableIndex";

export interface Filter {
  id: string;
  columnId: string;
  op: string;
  /** The text typed, empty at first. */
  value: string;
}

export type SortDirection = "asc" | "desc";

export interface Sort {
  columnId: string;
  direction: SortDirection;
}

export interface Operator {
  id: string;
  label: string;
}

const op = (id: string, label: string): Operator => ({ id, label });

const NUMBER_OPS = [
  op("is", "="),
  op("isNot", "≠"),
  op("gt", ">"),
  op("gte", "≥"),
  op("lt", "<"),
  op("lte", "≤"),
  op("empty", "is empty"),
  op("notEmpty", "is not empty"),
];
const DATE_OPS = [op("is", "is"), op("before", "is before"), op("after", "is after"), op("empty", "is empty"), op("notEmpty", "is not empty")];
const CHECKBOX_OPS = [op("yes", "is yes"), op("no", "is no")];
const PASSWORD_OPS = [op("notEmpty", "is set"), op("empty", "is empty")];
const SUBTABLE_OPS = [op("contains", "contains"), op("notContains", "does not contain"), op("notEmpty", "has items"), op("empty", "has no items")];
const LIST_OPS = [
  op("contains", "has an item containing"),
  op("notContains", "has no item containing"),
  op("is", "has the item"),
  op("notEmpty", "is not empty"),
  op("empty", "is empty"),
];
const TEXT_OPS = [
  op("contains", "contains"),
  op("notContains", "does not contain"),
  op("is", "is"),
  op("isNot", "is not"),
  op("empty", "is empty"),
  op("notEmpty", "is not empty"),
];

/** The filter operators a column kind offers, in menu order; the first is the default. */
export function operatorsFor(kind: string): readonly Operator[] {
  switch (kind) {
    case "number":
      return NUMBER_OPS;
    case "date":
      return DATE_OPS;
    case "checkbox":
      return CHECKBOX_OPS;
    case "password":
      return PASSWORD_OPS;
    case "subtable":
      return SUBTABLE_OPS;
    case "list":
    case "links":
    case "files":
      return LIST_OPS;
    default:
      return TEXT_OPS;
  }
}

const NO_VALUE: ReadonlySet<string> = new Set(["empty", "notEmpty", "yes", "no"]);

export function takesValue(operator: string): boolean {
  return !NO_VALUE.has(operator);
}

/** Whether a filter can hide anything: its column exists, offers its operator, and it has the value it needs. */
export function filterActive(filter: Filter, columns: readonly VaultColumn[]): boolean {
  const column = columns.find((c) => c.id === filter.columnId);
  if (!column || !operatorsFor(column.kind).some((o) => o.id === filter.op)) return false;
  return !takesValue(filter.op) || filter.value.trim() !== "";
}

function parseNumber(text: string): number | null {
  const n = Number(text);
  return text !== "" && Number.isFinite(n) ? n : null;
}

/** A filter with its value worked out once, for a pass over many rows. */
export interface PreparedFilter {
  op: string;
  kind: string;
  /** The trimmed value. */
  needle: string;
  /** The trimmed value in lower case. */
  lower: string;
  /** The value as a number, for number columns; null when it is none. */
  number: number | null;
  /** Whether the cells' texts are compared (not for emptiness, check boxes, numbers and dates). */
  usesText: boolean;
}

export function prepareFilter(filter: Filter, column: VaultColumn): PreparedFilter {
  const needle = filter.value.trim();
  const usesText = takesValue(filter.op) && column.kind !== "number" && column.kind !== "date";
  return { op: filter.op, kind: column.kind, needle, lower: needle.toLowerCase(), number: parseNumber(needle), usesText };
}

/**
 * Whether one row passes an active filter. `text` and `items` are the row's
 * precomputed lower-cased texts for the filter's column.
 */
export function passes(f: PreparedFilter, value: unknown, text: string, items: readonly string[] | null): boolean {
  switch (f.op) {
    case "empty":
      return isEmptyCell(f.kind, value);
    case "notEmpty":
      return !isEmptyCell(f.kind, value);
    case "yes":
      return value === true;
    case "no":
      return value !== true;
  }
  if (f.kind === "number") {
    const wanted = f.number;
    if (wanted === null) return true;
    if (typeof value !== "number" || !Number.isFinite(value)) return f.op === "isNot";
    switch (f.op) {
      case "is":
        return value === wanted;
      case "isNot":
        return value !== wanted;
      case "gt":
        return value > wanted;
      case "gte":
        return value >= wanted;
      case "lt":
        return value < wanted;
      case "lte":
        return value <= wanted;
      default:
        return true;
    }
  }
  if (f.kind === "date") {
    if (typeof value !== "string" || value === "") return false;
    switch (f.op) {
      case "before":
        return value < f.needle;
      case "after":
        return value > f.needle;
      case "is":
        return value === f.needle;
      default:
        return true;
    }
  }
  const lower = f.lower;
  const texts = items ?? [text];
  switch (f.op) {
    case "contains":
      return texts.some((t) => t.includes(lower));
    case "notContains":
      return !texts.some((t) => t.includes(lower));
    case "is":
      return texts.some((t) => t.trim() === lower);
    case "isNot":
      return !texts.some((t) => t.trim() === lower);
    default:
      return true;
  }
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/**
 * Orders row positions by one column. Check boxes put the rows that are not
 * ticked first when ascending; every other kind puts empty keys last both
 * ways. Equal keys keep their order.
 */
export function sortPositions(table: VaultTable, positions: readonly number[], column: VaultColumn, direction: SortDirection, labels: LinkLabels): number[] {
  const sign = direction === "asc" ? 1 : -1;
  const keyed = positions.map((p) => ({ p, key: sortKey(column, table.rows[p]!.cells[column.id], labels) }));
  if (column.kind === "checkbox") {
    return keyed.sort((a, b) => sign * (Number(a.key) - Number(b.key))).map((k) => k.p);
  }
  const filled = keyed.filter((k) => k.key !== null);
  const empty = keyed.filter((k) => k.key === null);
  const numeric = column.kind === "number" || column.kind === "subtable";
  filled.sort((a, b) => sign * (numeric ? (a.key as number) - (b.key as number) : collator.compare(String(a.key), String(b.key))));
  return [...filled, ...empty].map((k) => k.p);
}

export interface ViewInput {
  table: VaultTable;
  index: TableIndex;
  filters: readonly Filter[];
  search: string;
  sort: Sort | null;
  editing: boolean;
  /** While the duplicates view is on: the group number of each row position in a group. */
  groups: ReadonlyMap<number, number> | null;
}

export interface RowView {
  /** Positions of the visible rows in the table, in the order shown. */
  positions: number[];
  /** What the table says when nothing is shown; null when rows are shown. */
  emptyText: string | null;
}

/** The visible rows: duplicates, then filters, then search, then order. */
export function visibleRows({ table, index, filters, search, sort, editing, groups }: ViewInput): RowView {
  const active = filters
    .filter((f) => filterActive(f, table.columns))
    .map((f) => {
      const at = table.columns.findIndex((c) => c.id === f.columnId);
      const column = table.columns[at]!;
      return { filter: prepareFilter(f, column), at, column };
    });
  const needle = search.trim().toLowerCase();
  const positions: number[] = [];
  for (let p = 0; p < table.rows.length; p++) {
    if (groups && !groups.has(p)) continue;
    const row = table.rows[p]!;
    if (
      !active.every(({ filter, at, column }) =>
        passes(filter, row.cells[column.id], filter.usesText ? index.text(p, at) : "", filter.usesText ? index.items(p, at) : null),
      )
    )
      continue;
    if (needle !== "" && !searchHit(index, p, table.columns.length, needle)) continue;
    positions.push(p);
  }
  const sortColumn = sort && !editing ? table.columns.find((c) => c.id === sort.columnId) : undefined;
  let ordered = positions;
  if (sort && sortColumn) ordered = sortPositions(table, positions, sortColumn, sort.direction, index.labels);
  else if (groups) ordered = [...positions].sort((a, b) => groups.get(a)! - groups.get(b)! || a - b);
  return { positions: ordered, emptyText: ordered.length > 0 ? null : emptyText(table, groups !== null, needle !== "", active.length > 0) };
}

function searchHit(index: TableIndex, position: number, columns: number, needle: string): boolean {
  for (let at = 0; at < columns; at++) if (index.text(position, at).includes(needle)) return true;
  return false;
}

function emptyText(table: VaultTable, duplicates: boolean, searching: boolean, filtering: boolean): string {
  if (table.rows.length === 0) return "No rows yet.";
  if (searching && filtering) return "No rows match your search and filters.";
  if (searching) return "No rows match your search.";
  if (filtering) return "No rows match your filters.";
  return duplicates ? "No duplicate rows." : "No rows match your search and filters.";
}

/**
 * Whether rows show their grips: in edit mode, outside the duplicates view,
 * with at least 2 rows and every one of them visible.
 */
export function rowGripsShown(editing: boolean, duplicates: boolean, visible: number, rows: number): boolean {
  return editing && !duplicates && rows >= 2 && visible === rows;
}
