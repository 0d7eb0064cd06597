import { describe, expect, it } from "vitest";
import { duplicateGroups, duplicatesStatus, repeatedLabel, repeatedValues } from "./duplicates";
import type { VaultColumn, VaultTable } from "./model";
import { tableIndex } from "./tableIndex";

const columns: VaultColumn[] = [
  { id: "name", name: "Name", kind: "text" },
  { id: "ok", name: "Done", kind: "checkbox" },
  { id: "tags", name: "Tags", kind: "list" },
];

function tableOf(rows: Array<Record<string, unknown>>): VaultTable {
  return { id: "t", name: "T", category: "", columns, rows: rows.map((cells, i) => ({ id: `r${i}`, cells })) };
}

const groupsOf = (t: VaultTable, ids: string[]) => {
  const g = duplicateGroups(t, tableIndex({ tables: [t] }, t), ids);
  return Object.fromEntries(g.groupOf);
};

describe("duplicate groups", () => {
  it("ignores extra spaces and capitals", () => {
    const t = tableOf([{ name: "  Ada   LOVELACE " }, { name: "Ben" }, { name: "ada lovelace" }]);
    expect(groupsOf(t, ["name"])).toEqual({ 0: 1, 2: 1 });
  });

  it("leaves out rows that are empty (or unticked) in every chosen column", () => {
    const t = tableOf([{}, { name: null, ok: false }, { name: "", tags: null }, { ok: true }, { ok: true }]);
    expect(groupsOf(t, ["name", "ok"])).toEqual({ 3: 1, 4: 1 });
    expect(groupsOf(t, ["name", "tags"])).toEqual({});
  });

  it("compares every chosen column and numbers groups by first appearance", () => {
    const t = tableOf([
      { name: "B", tags: ["x"] },
      { name: "A", tags: ["x"] },
      { name: "b", tags: [" X "] },
      { name: "A", tags: ["y"] },
      { name: "a", tags: ["Y"] },
    ]);
    expect(groupsOf(t, ["name", "tags"])).toEqual({ 0: 1, 2: 1, 3: 2, 4: 2 });
    expect(groupsOf(t, ["tags"])).toEqual({ 0: 1, 1: 1, 2: 1, 3: 2, 4: 2 });
    expect(groupsOf(t, [])).toEqual({});
  });

  it.each<[number, number, number, string]>([
    [0, 0, 0, "Pick at least one column to compare."],
    [2, 0, 0, "No duplicates found."],
    [1, 2, 1, "2 rows in 1 group have the same values. Rows with the same values are listed together. Capitals and extra spaces are ignored."],
    [1, 5, 2, "5 rows in 2 groups have the same values. Rows with the same values are listed together. Capitals and extra spaces are ignored."],
  ])("status with %i columns, %i rows in %i groups", (chosen, rows, count, text) => {
    const groupOf = new Map(Array.from({ length: rows }, (_, i) => [i, 1]));
    expect(duplicatesStatus(chosen, { groupOf, count })).toBe(text);
  });
});

describe("repeated values", () => {
  it("counts non-empty normalized values in two rows or more, never for check boxes", () => {
    const t = tableOf([{ name: "Ada", ok: true, tags: ["a"] }, { name: " ada", ok: true }, { name: "Ben", tags: ["a"] }, { name: "" }, { name: "" }]);
    const [name, ok, tags] = repeatedValues(t, tableIndex({ tables: [t] }, t));
    expect(Object.fromEntries(name!)).toEqual({ ada: 2 });
    expect(ok).toBeNull();
    expect(Object.fromEntries(tags!)).toEqual({ '["a"]': 2 });
  });

  it.each<[string, number, boolean, string]>([
    ["Name", 1, false, "Same Name as 1 other row. Show them together."],
    ["", 3, true, "Same value as 3 other rows. Click to show them together."],
  ])("labels the mark for column %j", (name, others, click, label) => {
    expect(repeatedLabel({ id: "c", name, kind: "text" }, others, click)).toBe(label);
  });
});
