import { describe, expect, it } from "vitest";
import type { VaultColumn, VaultData, VaultTable } from "./model";
import { tableIndex } from "./tableIndex";
import { rowGripsShown, visibleRows, type Filter, type Sort } from "./view";

const columns: VaultColumn[] = [
  { id: "name", name: "Name", kind: "text" },
  { id: "n", name: "Count", kind: "number" },
  { id: "d", name: "Due", kind: "date" },
  { id: "ok", name: "Done", kind: "checkbox" },
  { id: "pw", name: "Secret", kind: "password" },
  { id: "tags", name: "Tags", kind: "list" },
  { id: "who", name: "Who", kind: "link", target: "people" },
  { id: "s", name: "Steps", kind: "subtable", columns: [{ id: "step", name: "Step", kind: "text" }] },
];

const people: VaultTable = {
  id: "people",
  name: "People",
  category: "",
  columns: [{ id: "name", name: "Name", kind: "text" }],
  rows: [{ id: "p1", cells: { name: "Ada Lovelace" } }],
};

const rows: Array<Record<string, unknown>> = [
  { name: "Item 10", n: 5, d: "2026-03-01", ok: true, pw: "hunter2", tags: ["red", "blue"], who: "p1" },
  { name: "Item 2", n: 12, d: "2026-01-15", ok: false, s: [{ id: "i", cells: { step: "Sand" } }] },
  { name: "item 1", tags: ["green"] },
  { n: 7, ok: true, d: "" },
  { name: "Élan", n: 7 },
];

const table: VaultTable = { id: "t", name: "T", category: "", columns, rows: rows.map((cells, i) => ({ id: `r${i}`, cells })) };
const data: VaultData = { tables: [table, people] };

function shown(options: { filters?: Filter[]; search?: string; sort?: Sort | null; editing?: boolean; groups?: Map<number, number> | null } = {}) {
  return visibleRows({
    table,
    index: tableIndex(data, table),
    filters: options.filters ?? [],
    search: options.search ?? "",
    sort: options.sort ?? null,
    editing: options.editing ?? false,
    groups: options.groups ?? null,
  });
}

const filter = (columnId: string, op: string, value = ""): Filter => ({ id: "f", columnId, op, value });

describe("filters", () => {
  it.each<[string, Filter, number[]]>([
    ["gt with a value that is not a number hides nothing", filter("n", "gt", "abc"), [0, 1, 2, 3, 4]],
    ["gt compares numbers and drops empty cells", filter("n", "gt", "6"), [1, 3, 4]],
    ["isNot keeps empty cells", filter("n", "isNot", " 5 "), [1, 2, 3, 4]],
    ["is finds equal numbers", filter("n", "is", "7"), [3, 4]],
    ["before drops rows without a date", filter("d", "before", "2026-02-01"), [1]],
    ["after compares day texts", filter("d", "after", "2026-02-01"), [0]],
    ["yes keeps ticked rows", filter("ok", "yes"), [0, 3]],
    ["no keeps everything else, empty included", filter("ok", "no"), [1, 2, 4]],
    ["password is set", filter("pw", "notEmpty"), [0]],
    ["list item containing", filter("tags", "contains", "RE"), [0, 2]],
    ["list has the item", filter("tags", "is", "red "), [0]],
    ["list has no item containing", filter("tags", "notContains", "blue"), [1, 2, 3, 4]],
    ["text is, ignoring case and spaces", filter("name", "is", " item 2 "), [1]],
    ["text is not", filter("name", "isNot", "item 2"), [0, 2, 3, 4]],
    ["link label contains", filter("who", "contains", "love"), [0]],
    ["sub-table contains its items' texts", filter("s", "contains", "sand"), [1]],
    ["sub-table without items", filter("s", "empty"), [0, 2, 3, 4]],
    ["an empty value hides nothing", filter("name", "contains", "  "), [0, 1, 2, 3, 4]],
    ["a deleted column hides nothing", filter("gone", "empty"), [0, 1, 2, 3, 4]],
    ["an operator the kind does not offer hides nothing", filter("ok", "contains", "x"), [0, 1, 2, 3, 4]],
  ])("%s", (_, f, expected) => {
    expect(shown({ filters: [f] }).positions).toEqual(expected);
  });

  it("combines filters and search", () => {
    expect(shown({ filters: [filter("n", "gte", "7")], search: "item" }).positions).toEqual([1]);
  });
});

describe("search", () => {
  it.each<[string, number[]]>([
    ["yes", [0, 3]],
    ["hunter", []],
    ["ada", [0]],
    ["  ITEM ", [0, 1, 2]],
    ["sand", [1]],
    ["", [0, 1, 2, 3, 4]],
  ])("%j finds %j", (search, expected) => {
    expect(shown({ search }).positions).toEqual(expected);
  });
});

describe("sorting", () => {
  it.each<[string, Sort, number[]]>([
    ["check box ascending puts unticked and empty first", { columnId: "ok", direction: "asc" }, [1, 2, 4, 0, 3]],
    ["check box descending puts ticked first", { columnId: "ok", direction: "desc" }, [0, 3, 1, 2, 4]],
    ["text ascending: natural order, case and accents ignored, empty last", { columnId: "name", direction: "asc" }, [4, 2, 1, 0, 3]],
    ["text descending: empty still last", { columnId: "name", direction: "desc" }, [0, 1, 2, 4, 3]],
    ["numbers by value, equal keys keep their order", { columnId: "n", direction: "asc" }, [0, 3, 4, 1, 2]],
    ["list by its first item", { columnId: "tags", direction: "asc" }, [2, 0, 1, 3, 4]],
    ["sub-table by item count, none last", { columnId: "s", direction: "desc" }, [1, 0, 2, 3, 4]],
  ])("%s", (_, sort, expected) => {
    expect(shown({ sort }).positions).toEqual(expected);
  });

  it("keeps table order in edit mode", () => {
    expect(shown({ sort: { columnId: "name", direction: "asc" }, editing: true }).positions).toEqual([0, 1, 2, 3, 4]);
  });
});

describe("what shows when nothing is left", () => {
  it.each<[string, Parameters<typeof shown>[0], string]>([
    ["search", { search: "zzz" }, "No rows match your search."],
    ["filters", { filters: [filter("n", "gt", "100")] }, "No rows match your filters."],
    ["both", { search: "zzz", filters: [filter("n", "gt", "100")] }, "No rows match your search and filters."],
    ["duplicates", { groups: new Map() }, "No duplicate rows."],
  ])("%s", (_, options, text) => {
    expect(shown(options)).toEqual({ positions: [], emptyText: text });
  });

  it("says so for a table without rows", () => {
    const empty = { ...table, rows: [] };
    expect(visibleRows({ table: empty, index: tableIndex(data, empty), filters: [], search: "x", sort: null, editing: false, groups: null }).emptyText).toBe(
      "No rows yet.",
    );
  });

  it("orders the duplicates view by group, rows of a group in table order", () => {
    expect(
      shown({
        groups: new Map([
          [4, 1],
          [1, 2],
          [3, 1],
        ]),
      }).positions,
    ).toEqual([3, 4, 1]);
  });
});

describe("row grips", () => {
  it.each<[string, boolean, boolean, number, number, boolean]>([
    ["every row visible in edit mode", true, false, 5, 5, true],
    ["a search or filter hides one row", true, false, 4, 5, false],
    ["the duplicates view", true, true, 5, 5, false],
    ["outside edit mode", false, false, 5, 5, false],
    ["a single row", true, false, 1, 1, false],
  ])("%s", (_, editing, duplicates, visible, total, expected) => {
    expect(rowGripsShown(editing, duplicates, visible, total)).toBe(expected);
  });

  it("vanish as soon as a search hides a row, and stay when every row matches", () => {
    expect(rowGripsShown(true, false, shown({ search: "item" }).positions.length, table.rows.length)).toBe(false);
    expect(rowGripsShown(true, false, shown({ search: "" }).positions.length, table.rows.length)).toBe(true);
  });
});
