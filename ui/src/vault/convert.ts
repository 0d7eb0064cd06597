// Changing a column's kind and deleting a table that others link to: what
// becomes of the stored values. Every function returns new records and
// leaves its arguments untouched.
import {
  fileName,
  isBlank,
  itemsOf,
  LINK_KINDS,
  rowLabels,
  targetOf,
  textsOf,
  type VaultColumn,
  type VaultData,
  type VaultRow,
  type VaultTable,
} from "./model";

const DATE_TEXT = /^\d{4}-\d{2}-\d{2}$/;
const TRUE_TEXTS: ReadonlySet<string> = new Set(["yes", "true", "1"]);

function isEmptyValue(value: unknown): boolean {
  return isBlank(value) || (Array.isArray(value) && value.length === 0);
}

/**
 * The general rule: `value` as a value of kind `kind`, or null. Lists going
 * to a kind that is not a list are joined with line breaks first.
 */
export function convertValue(value: unknown, kind: string): unknown {
  if (isEmptyValue(value) || itemsOf(value).length > 0) return null;
  if (kind === "subtable" || kind === "link" || kind === "links" || kind === "files") return null;
  if (kind === "list") {
    const lines =
      Array.isArray(value) && value.every((v) => typeof v === "string")
        ? (value as string[])
        : typeof value === "boolean"
          ? [value ? "Yes" : "No"]
          : textOf(value).split(/\r?\n/);
    const items = lines.map((line) => line.trim()).filter((line) => line !== "");
    return items.length > 0 ? items : null;
  }
  const flat = Array.isArray(value) && value.every((v) => typeof v === "string") ? value.join("\n") : value;
  switch (kind) {
    case "number": {
      if (typeof flat === "boolean") return null;
      if (typeof flat === "number") return Number.isFinite(flat) ? flat : null;
      const text = textOf(flat).trim();
      const n = text === "" ? NaN : Number(text);
      return Number.isFinite(n) ? n : null;
    }
    case "date":
      return typeof flat === "string" && DATE_TEXT.test(flat) ? flat : null;
    case "checkbox":
      return typeof flat === "boolean" ? flat : TRUE_TEXTS.has(textOf(flat).trim().toLowerCase());
    default: {
      const text = textOf(flat);
      return text === "" ? null : text;
    }
  }
}

function textOf(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "boolean") return value ? "Yes" : "No";
  if (typeof value === "number") return String(value);
  return JSON.stringify(value) ?? "";
}

/** The column as it stands after a change of kind, with only the properties the new kind uses. */
export function columnOfKind(column: VaultColumn, kind: string, tableId: string, tables: readonly VaultTable[], newId: () => string): VaultColumn {
  const next: VaultColumn = { id: column.id, name: column.name, kind };
  if (LINK_KINDS.has(kind)) {
    const kept = LINK_KINDS.has(column.kind) ? targetOf(column) : null;
    next.target = kept ?? tables.find((t) => t.id !== tableId)?.id ?? tableId;
  }
  if (kind === "subtable") next.columns = [{ id: newId(), name: "Name", kind: "text" }];
  return next;
}

/** Whether changing this column's kind clears sub-table items, and so needs the user's word. */
export function kindChangeClearsItems(table: VaultTable, column: VaultColumn): boolean {
  return column.kind === "subtable" && table.rows.some((row) => itemsOf(row.cells[column.id]).length > 0);
}

/**
 * Changes the kind of one column and converts the values of every row that
 * has a key for it. Nothing changes when the kind is the same.
 */
export function changeKind(data: VaultData, tableId: string, columnId: string, kind: string, newId: () => string): VaultData {
  const table = data.tables.find((t) => t.id === tableId);
  const column = table?.columns.find((c) => c.id === columnId);
  if (!table || !column || column.kind === kind) return data;
  const next = columnOfKind(column, kind, tableId, data.tables, newId);
  const from = column.kind;
  const target = LINK_KINDS.has(from) ? data.tables.find((t) => t.id === targetOf(column)) : undefined;
  const labels = target ? rowLabels(target) : new Map<string, string>();

  const convert = (value: unknown): unknown => {
    if (from === "link" && kind === "links") return typeof value === "string" && value !== "" ? [value] : null;
    if (from === "links" && kind === "link") return textsOf(value)[0] ?? null;
    if (from === "link") return convertValue(typeof value === "string" ? (labels.get(value) ?? null) : null, kind);
    if (from === "links")
      return convertValue(
        textsOf(value).flatMap((id) => labels.get(id) ?? []),
        kind,
      );
    if (from === "files") return convertValue(textsOf(value).map(fileName), kind);
    return convertValue(value, kind);
  };
  const rows = table.rows.map((row) => (columnId in row.cells ? { ...row, cells: { ...row.cells, [columnId]: convert(row.cells[columnId]) } } : row));
  return replaceTable(data, { ...table, columns: table.columns.map((c) => (c.id === columnId ? next : c)), rows });
}

/**
 * Deletes a table. In every other table, a link column that pointed to it
 * becomes plain: `links` a list of the linked rows' labels, `link` a text
 * holding the label, each keeping only its id and name.
 */
export function deleteTable(data: VaultData, tableId: string): VaultData {
  const gone = data.tables.find((t) => t.id === tableId);
  if (!gone) return data;
  const labels = rowLabels(gone);
  const tables = data.tables
    .filter((t) => t.id !== tableId)
    .map((table) => {
      const linked = table.columns.filter((c) => LINK_KINDS.has(c.kind) && targetOf(c) === tableId);
      if (linked.length === 0) return table;
      const columns = table.columns.map((c) => (linked.includes(c) ? { id: c.id, name: c.name, kind: c.kind === "links" ? "list" : "text" } : c));
      const rows = table.rows.map((row) => {
        let cells: Record<string, unknown> | null = null;
        for (const column of linked) {
          if (!(column.id in row.cells)) continue;
          const value = row.cells[column.id];
          cells ??= { ...row.cells };
          if (column.kind === "links") {
            const items = textsOf(value).flatMap((id) => labels.get(id) ?? []);
            cells[column.id] = items.length > 0 ? items : null;
          } else {
            cells[column.id] = typeof value === "string" ? (labels.get(value) ?? null) : null;
          }
        }
        return cells ? { ...row, cells } : row;
      });
      return { ...table, columns, rows };
    });
  return { ...data, tables };
}

/**
 * New sub-columns for a sub-table column: every item keeps only the cells of
 * sub-columns that still exist, and a sub-column whose kind changed has its
 * values converted by the general rule.
 */
export function setSubColumns(data: VaultData, tableId: string, columnId: string, columns: VaultColumn[]): VaultData {
  const table = data.tables.find((t) => t.id === tableId);
  const column = table?.columns.find((c) => c.id === columnId);
  if (!table || !column) return data;
  const before = new Map((Array.isArray(column.columns) ? (column.columns as VaultColumn[]) : []).map((c) => [c.id, c.kind]));
  const convertItem = (item: VaultRow): VaultRow => {
    const cells: Record<string, unknown> = {};
    for (const sub of columns) {
      if (!(sub.id in item.cells)) continue;
      const value = item.cells[sub.id];
      const old = before.get(sub.id);
      cells[sub.id] = old !== undefined && old !== sub.kind ? convertValue(value, sub.kind) : value;
    }
    return { ...item, cells };
  };
  const rows = table.rows.map((row) => {
    const value = row.cells[columnId];
    if (!Array.isArray(value)) return row;
    return { ...row, cells: { ...row.cells, [columnId]: itemsOf(value).map(convertItem) } };
  });
  return replaceTable(data, {
    ...table,
    columns: table.columns.map((c) => (c.id === columnId ? { ...c, columns } : c)),
    rows,
  });
}

export function replaceTable(data: VaultData, table: VaultTable): VaultData {
  return { ...data, tables: data.tables.map((t) => (t.id === table.id ? table : t)) };
}
