// The edits the screen makes to its working copy: new tables, columns and
// rows, cells, moving. Each returns new records and leaves its arguments as
// they were, so that unchanged rows keep their identity.
import { replaceTable } from "./convert";
import type { VaultColumn, VaultData, VaultRow, VaultTable } from "./model";

export function newTable(data: VaultData, category: string, newId: () => string): VaultTable {
  return {
    id: newId(),
    name: `Table ${data.tables.length + 1}`,
    category: category.trim(),
    columns: [{ id: newId(), name: "Name", kind: "text" }],
    rows: [],
  };
}

export function newColumn(columns: readonly VaultColumn[], newId: () => string): VaultColumn {
  return { id: newId(), name: `Column ${columns.length + 1}`, kind: "text" };
}

export function newRow(newId: () => string): VaultRow {
  return { id: newId(), cells: {} };
}

/** Applies `change` to one table; data stays the same object when the table is not there. */
export function updateTable(data: VaultData, tableId: string, change: (table: VaultTable) => VaultTable): VaultData {
  const table = data.tables.find((t) => t.id === tableId);
  return table ? replaceTable(data, change(table)) : data;
}

/** Sets one cell; null (empty) is stored as null. */
export function setCell(table: VaultTable, rowId: string, columnId: string, value: unknown): VaultTable {
  return {
    ...table,
    rows: table.rows.map((row) => (row.id === rowId ? { ...row, cells: { ...row.cells, [columnId]: value } } : row)),
  };
}

export function updateColumn(table: VaultTable, columnId: string, change: (column: VaultColumn) => VaultColumn): VaultTable {
  return { ...table, columns: table.columns.map((c) => (c.id === columnId ? change(c) : c)) };
}

/** Removes a column and its value from every row. */
export function deleteColumn(table: VaultTable, columnId: string): VaultTable {
  return {
    ...table,
    columns: table.columns.filter((c) => c.id !== columnId),
    rows: table.rows.map((row) => (columnId in row.cells ? { ...row, cells: withoutKey(row.cells, columnId) } : row)),
  };
}

/** Points a link column at another table; the column's values go from every row. */
export function changeTarget(table: VaultTable, columnId: string, target: string): VaultTable {
  return deleteValues(
    updateColumn(table, columnId, (c) => ({ ...c, target })),
    columnId,
  );
}

/** Turns image previews of a files column on (removing the property) or off. */
export function setPreview(column: VaultColumn, on: boolean): VaultColumn {
  if (on) {
    const { preview: _dropped, ...rest } = column;
    return rest as VaultColumn;
  }
  return { ...column, preview: false };
}

function deleteValues(table: VaultTable, columnId: string): VaultTable {
  return {
    ...table,
    rows: table.rows.map((row) => (columnId in row.cells ? { ...row, cells: withoutKey(row.cells, columnId) } : row)),
  };
}

function withoutKey(cells: Record<string, unknown>, key: string): Record<string, unknown> {
  const { [key]: _dropped, ...rest } = cells;
  return rest;
}

/**
 * Moves the item at place `from` to the gap before place `to` (0 to length):
 * nothing happens when `to` is `from` or `from + 1`.
 */
export function moveItem<T>(items: readonly T[], from: number, to: number): readonly T[] {
  if (to === from || to === from + 1 || from < 0 || from >= items.length || to < 0 || to > items.length) return items;
  const next = [...items];
  const [item] = next.splice(from, 1);
  next.splice(to > from ? to - 1 : to, 0, item as T);
  return next;
}
