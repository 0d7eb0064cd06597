// The texts of a table's cells, worked out once: search and filters run on
// these lower-cased texts, duplicates and repeated values on the normalized
// values. A row keeps its entry for as long as the row, the table's columns
// and the tables its links point to stay the same objects, so an edit to one
// cell works out that one row again.
import { itemTexts, linkLabels, normalizedValue, searchText, type LinkLabels } from "./cellText";
import { LINK_KINDS, LIST_KINDS, targetOf, type VaultColumn, type VaultData, type VaultRow, type VaultTable } from "./model";

export interface RowIndex {
  /** Per column in table order: the search text, lower-cased. */
  text: string[];
  /** Per column: the item texts, lower-cased, of a list, links or files cell; null for other kinds. */
  items: Array<string[] | null>;
  /** Per column: the normalized value. */
  norm: string[];
}

export interface TableIndex {
  /** Per row in table order. */
  rows: RowIndex[];
  labels: LinkLabels;
}

interface Context {
  targets: Array<VaultTable | undefined>;
  rows: WeakMap<VaultRow, RowIndex>;
}

const contexts = new WeakMap<readonly VaultColumn[], Context>();
const indexes = new WeakMap<VaultTable, { context: Context; index: TableIndex }>();

function linkTargets(data: VaultData, columns: readonly VaultColumn[]): Array<VaultTable | undefined> {
  return columns.map((c) => (LINK_KINDS.has(c.kind) ? data.tables.find((t) => t.id === targetOf(c)) : undefined));
}

function rowIndex(columns: readonly VaultColumn[], row: VaultRow, labels: LinkLabels): RowIndex {
  const text: string[] = [];
  const items: Array<string[] | null> = [];
  const norm: string[] = [];
  for (const column of columns) {
    const value = row.cells[column.id];
    text.push(searchText(column, value, labels).toLowerCase());
    items.push(LIST_KINDS.has(column.kind) ? itemTexts(column, value, labels).map((t) => t.toLowerCase()) : null);
    norm.push(normalizedValue(column, value));
  }
  return { text, items, norm };
}

export function tableIndex(data: VaultData, table: VaultTable): TableIndex {
  const targets = linkTargets(data, table.columns);
  let context = contexts.get(table.columns);
  if (!context || context.targets.some((t, i) => t !== targets[i])) {
    context = { targets, rows: new WeakMap() };
    contexts.set(table.columns, context);
  }
  const known = indexes.get(table);
  if (known && known.context === context) return known.index;
  const labels = linkLabels(data);
  const rows = table.rows.map((row) => {
    let entry = context.rows.get(row);
    if (!entry) {
      entry = rowIndex(table.columns, row, labels);
      context.rows.set(row, entry);
    }
    return entry;
  });
  const index = { rows, labels };
  indexes.set(table, { context, index });
  return index;
}
