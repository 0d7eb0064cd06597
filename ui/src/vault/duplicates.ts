// Rows with the same values: duplicate groups over chosen columns, and the
// values of a column that occur in more than one row.
import { countText, type VaultColumn, type VaultTable } from "./model";
import type { TableIndex } from "./tableIndex";

export interface DuplicateGroups {
  /** Group number (from 1, by first appearance) of every row position in a group. */
  groupOf: Map<number, number>;
  count: number;
}

/**
 * Groups rows by their normalized values in the chosen columns. Rows that
 * are empty (or "no" for a check box) in every chosen column are left out;
 * groups need at least 2 rows.
 */
export function duplicateGroups(table: VaultTable, index: TableIndex, columnIds: readonly string[]): DuplicateGroups {
  const chosen = table.columns.flatMap((c, at) => (columnIds.includes(c.id) ? [{ at, checkbox: c.kind === "checkbox" }] : []));
  const byKey = new Map<string, number[]>();
  if (chosen.length > 0) {
    index.rows.forEach((entry, p) => {
      const values = chosen.map(({ at }) => entry.norm[at]!);
      if (values.every((v, i) => v === "" || (chosen[i]!.checkbox && v === "no"))) return;
      const key = JSON.stringify(values);
      const group = byKey.get(key);
      if (group) group.push(p);
      else byKey.set(key, [p]);
    });
  }
  const groupOf = new Map<number, number>();
  let count = 0;
  for (const positions of byKey.values()) {
    if (positions.length < 2) continue;
    count += 1;
    for (const p of positions) groupOf.set(p, count);
  }
  return { groupOf, count };
}

/** The status line of the duplicates panel. */
export function duplicatesStatus(chosen: number, groups: DuplicateGroups): string {
  if (chosen === 0) return "Pick at least one column to compare.";
  if (groups.count === 0) return "No duplicates found.";
  return `${groups.groupOf.size} rows in ${countText(groups.count, "group", "groups")} have the same values. ` +
    "Rows with the same values are listed together. Capitals and extra spaces are ignored.";
}

/**
 * For every column that is not a check box: how many rows hold each
 * normalized value that is not empty and occurs in at least 2 rows.
 */
export function repeatedValues(table: VaultTable, index: TableIndex): Array<Map<string, number> | null> {
  return table.columns.map((column, at) => {
    if (column.kind === "checkbox") return null;
    const counts = new Map<string, number>();
    for (const entry of index.rows) {
      const v = entry.norm[at]!;
      if (v !== "") counts.set(v, (counts.get(v) ?? 0) + 1);
    }
    for (const [v, n] of counts) if (n < 2) counts.delete(v);
    return counts;
  });
}

/** The repeated-value mark's label for a cell whose value `others` other rows share. */
export function repeatedLabel(column: VaultColumn, others: number, click: boolean): string {
  return `Same ${column.name || "value"} as ${countText(others, "other row", "other rows")}. ` +
    (click ? "Click to show them together." : "Show them together.");
}
