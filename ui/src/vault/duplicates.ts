// Rows with the same values: duplicate groups over chosen columns, and the
// values of a column that occur in more than one row.
import { countNumber, countText, type VaultColumn, type VaultTable } from "./model";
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
    table.rows.forEach((_, p) => {
      const norm = index.norm(p);
      const values = chosen.map(({ at }) => norm[at]!);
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
  return (
    `${countNumber(groups.groupOf.size)} rows in ${countText(groups.count, "group", "groups")} have the same values. ` +
    "Rows with the same values are listed together. Capitals and extra spaces are ignored."
  );
}

/**
 * For every column that is not a check box: how many rows hold each
 * normalized value that is not empty and occurs in at least 2 rows.
 */
export function repeatedValues(table: VaultTable, index: TableIndex): Array<Map<string, number> | null> {
  const counts = table.columns.map((column) => (column.kind === "checkbox" ? null : new Map<string, number>()));
  for (let p = 0; p < table.rows.length; p++) {
    const norm = index.norm(p);
    for (let at = 0; at < counts.length; at++) {
      const map = counts[at];
      const v = norm[at]!;
      if (map && v !== "") map.set(v, (map.get(v) ?? 0) + 1);
    }
  }
  for (const map of counts) if (map) for (const [v, n] of map) if (n < 2) map.delete(v);
  return counts;
}

/** The repeated-value mark's label for a cell whose value `others` other rows share. */
export function repeatedLabel(column: VaultColumn, others: number, click: boolean): string {
  return (
    `Same ${column.name || "value"} as ${countText(others, "other row", "other rows")}. ` + (click ? "Click to show them together." : "Show them together.")
  );
}
