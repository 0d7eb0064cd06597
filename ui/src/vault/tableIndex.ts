// The texts of a table's cells, worked out once and only when wanted: search
// and filters run on the lower-cased texts, duplicates and repeated values on
// the normalized values. A row keeps its entry for as long as the row, the
// table's columns and the tables its links point to stay the same objects,
// so an edit to one cell works out that one row again.
import { itemTexts, linkLabels, normalizedValue, searchText, type LinkLabels } from "./cellText";
import { LINK_KINDS, LIST_KINDS, targetOf, type VaultColumn, type VaultData, type VaultRow, type VaultTable } from "./model";

interface RowEntry {
  /** Filled column by column, as each is wanted. */
  text?: Array<string | undefined>;
  items?: Array<string[] | null | undefined>;
  norm?: string[];
}

export interface TableIndex {
  labels: LinkLabels;
  /** The search text of the cell at `position` (row) and `at` (column), lower-cased. */
  text(position: number, at: number): string;
  /** The lower-cased item texts of a list, links or files cell; null for other kinds. */
  items(position: number, at: number): readonly string[] | null;
  /** Per column: the normalized value. */
  norm(position: number): readonly string[];
}

interface Context {
  targets: Array<VaultTable | undefined>;
  rows: WeakMap<VaultRow, RowEntry>;
}

const contexts = new WeakMap<readonly VaultColumn[], Context>();
const indexes = new WeakMap<VaultTable, { context: Context; index: TableIndex }>();

function linkTargets(data: VaultData, columns: readonly VaultColumn[]): Array<VaultTable | undefined> {
  return columns.map((c) => (LINK_KINDS.has(c.kind) ? data.tables.find((t) => t.id === targetOf(c)) : undefined));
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

  const { columns, rows } = table;
  const entries = context.rows;
  const labels = linkLabels(data);
  const entry = (position: number): RowEntry => {
    const row = rows[position]!;
    let found = entries.get(row);
    if (!found) {
      found = {};
      entries.set(row, found);
    }
    return found;
  };
  const index: TableIndex = {
    labels,
    text(position, at) {
      const e = entry(position);
      e.text ??= [];
      let text = e.text[at];
      if (text === undefined) {
        const c = columns[at]!;
        text = searchText(c, rows[position]!.cells[c.id], labels).toLowerCase();
        e.text[at] = text;
      }
      return text;
    },
    items(position, at) {
      const e = entry(position);
      e.items ??= [];
      let items = e.items[at];
      if (items === undefined) {
        const c = columns[at]!;
        items = LIST_KINDS.has(c.kind) ? itemTexts(c, rows[position]!.cells[c.id], labels).map((t) => t.toLowerCase()) : null;
        e.items[at] = items;
      }
      return items;
    },
    norm(position) {
      const e = entry(position);
      e.norm ??= columns.map((c) => normalizedValue(c, rows[position]!.cells[c.id]));
      return e.norm;
    },
  };
  indexes.set(table, { context, index });
  return index;
}
