import { describe, expect, it } from "vitest";
import { changeKind, convertValue, deleteTable, kindChangeClearsItems, setSubColumns } from "./convert";
import type { VaultColumn, VaultData, VaultRow, VaultTable } from "./model";

let counter = 0;
const newId = () => `new-${++counter}`;

const table = (id: string, columns: VaultColumn[], rows: Array<Record<string, unknown>>, name = id): VaultTable => ({
  id,
  name,
  category: "",
  columns,
  rows: rows.map((cells, i): VaultRow => ({ id: `${id}-r${i + 1}`, cells })),
});

// People: r1 Ada, r2 Ben, r3 Cleo.
const people = table("people", [{ id: "name", name: "Name", kind: "text" }], [{ name: "Ada" }, { name: "Ben" }, { name: "Cleo" }]);

const cellsOf = (data: VaultData, tableId: string, columnId: string) =>
  data.tables.find((t) => t.id === tableId)!.rows.map((r) => (columnId in r.cells ? r.cells[columnId] : "(no key)"));

describe("the general rule", () => {
  it.each<[string, unknown, string, unknown]>([
    ["text 12 to number", "12", "number", 12],
    ["text abc to number", "abc", "number", null],
    ["blank text to number", "  ", "number", null],
    ["true to number", true, "number", null],
    ["number to text", 3.5, "text", "3.5"],
    ["true to text", true, "text", "Yes"],
    ["false to notes", false, "notes", "No"],
    ["list to text joins lines", ["a", "b"], "text", "a\nb"],
    ["text to list splits, trims and drops empty lines", " a \n\n b", "list", ["a", "b"]],
    ["blank lines to list", " \n ", "list", null],
    ["true to list", true, "list", ["Yes"]],
    ["date text kept", "2026-03-01", "date", "2026-03-01"],
    ["other text to date", "March 1", "date", null],
    ["yes to checkbox", " YES ", "checkbox", true],
    ["1 to checkbox", 1, "checkbox", true],
    ["other text to checkbox", "maybe", "checkbox", false],
    ["false stays false", false, "checkbox", false],
    ["anything to files", "x.png", "files", null],
    ["anything to link", "Ada", "link", null],
    ["sub-table items to text", [{ id: "i", cells: { a: "x" } }], "text", null],
    ["empty list to text", [], "text", null],
    ["null to checkbox", null, "checkbox", null],
  ])("%s", (_, value, kind, expected) => {
    expect(convertValue(value, kind)).toEqual(expected);
  });
});

describe("changing a column's kind", () => {
  it("converts text 12, abc and null to number and leaves a row without the key untouched", () => {
    const t = table("t", [{ id: "c", name: "Amount", kind: "text" }], [{ c: "12" }, { c: "abc" }, { c: null }, {}]);
    const data = changeKind({ tables: [t] }, "t", "c", "number", newId);
    expect(cellsOf(data, "t", "c")).toEqual([12, null, null, "(no key)"]);
    expect(data.tables[0]!.columns[0]).toEqual({ id: "c", name: "Amount", kind: "number" });
  });

  it("joins a list into lines as text and splits it again going back", () => {
    const t = table("t", [{ id: "c", name: "Tags", kind: "list" }], [{ c: ["red", "green"] }]);
    const asText = changeKind({ tables: [t] }, "t", "c", "text", newId);
    expect(cellsOf(asText, "t", "c")).toEqual(["red\ngreen"]);
    expect(cellsOf(changeKind(asText, "t", "c", "list", newId), "t", "c")).toEqual([["red", "green"]]);
  });

  it("keeps the ids between link and links, and labels going to a list or text", () => {
    const t = table(
      "t",
      [{ id: "c", name: "Who", kind: "links", target: "people" }],
      [{ c: ["people-r2", "people-r1"] }, { c: ["gone", "people-r3"] }, { c: null }],
    );
    const data: VaultData = { tables: [people, t] };
    const one = changeKind(data, "t", "c", "link", newId);
    expect(cellsOf(one, "t", "c")).toEqual(["people-r2", "gone", null]);
    expect(one.tables[1]!.columns[0]).toEqual({ id: "c", name: "Who", kind: "link", target: "people" });
    expect(cellsOf(changeKind(one, "t", "c", "links", newId), "t", "c")).toEqual([["people-r2"], ["gone"], null]);
    // Ids of rows that no longer exist have no label and are left out.
    expect(cellsOf(changeKind(data, "t", "c", "list", newId), "t", "c")).toEqual([["Ben", "Ada"], ["Cleo"], null]);
    expect(cellsOf(changeKind(one, "t", "c", "text", newId), "t", "c")).toEqual(["Ben", null, null]);
  });

  it("turns files into their names and drops other properties", () => {
    const t = table("t", [{ id: "c", name: "Files", kind: "files", preview: false }], [{ c: ["attachments/T/a.png", "attachments/T/b.pdf"] }]);
    const data = changeKind({ tables: [t] }, "t", "c", "list", newId);
    expect(cellsOf(data, "t", "c")).toEqual([["a.png", "b.pdf"]]);
    expect(data.tables[0]!.columns[0]).toEqual({ id: "c", name: "Files", kind: "list" });
  });

  it("gives a new link column the first other table, or its own table when alone", () => {
    const t = table("t", [{ id: "c", name: "C", kind: "text" }], []);
    expect(changeKind({ tables: [t, people] }, "t", "c", "link", newId).tables[0]!.columns[0]!.target).toBe("people");
    expect(changeKind({ tables: [t] }, "t", "c", "links", newId).tables[0]!.columns[0]!.target).toBe("t");
  });

  it("gives a new sub-table one text column and asks first when items would be cleared", () => {
    const t = table("t", [{ id: "c", name: "C", kind: "text" }], [{ c: "x" }]);
    const data = changeKind({ tables: [t] }, "t", "c", "subtable", newId);
    const column = data.tables[0]!.columns[0]!;
    expect(column.columns).toEqual([{ id: expect.any(String), name: "Name", kind: "text" }]);
    expect(cellsOf(data, "t", "c")).toEqual([null]);
    expect(kindChangeClearsItems(data.tables[0]!, column)).toBe(false);
    const withItems = { ...data.tables[0]!, rows: [{ id: "r", cells: { c: [{ id: "i", cells: {} }] } }] };
    expect(kindChangeClearsItems(withItems, column)).toBe(true);
  });

  it("does nothing for the same kind", () => {
    const data: VaultData = { tables: [people] };
    expect(changeKind(data, "people", "name", "text", newId)).toBe(data);
  });
});

describe("deleting a linked table", () => {
  it("turns link columns pointing to it into text labels and links into lists", () => {
    const tasks = table(
      "tasks",
      [
        { id: "title", name: "Title", kind: "text" },
        { id: "owner", name: "Owner", kind: "link", target: "people" },
        { id: "helpers", name: "Helpers", kind: "links", target: "people" },
        { id: "self", name: "Parent", kind: "link", target: "tasks" },
      ],
      [
        { title: "Plan", owner: "people-r2", helpers: ["people-r1", "gone", "people-r3"], self: "tasks-r2" },
        { title: "Ship", owner: "gone", helpers: ["gone"] },
        { title: "Rest" },
      ],
    );
    const data = deleteTable({ tables: [people, tasks] }, "people");
    expect(data.tables.map((t) => t.id)).toEqual(["tasks"]);
    expect(data.tables[0]!.columns).toEqual([
      { id: "title", name: "Title", kind: "text" },
      { id: "owner", name: "Owner", kind: "text" },
      { id: "helpers", name: "Helpers", kind: "list" },
      { id: "self", name: "Parent", kind: "link", target: "tasks" },
    ]);
    expect(cellsOf(data, "tasks", "owner")).toEqual(["Ben", null, "(no key)"]);
    expect(cellsOf(data, "tasks", "helpers")).toEqual([["Ada", "Cleo"], null, "(no key)"]);
    expect(cellsOf(data, "tasks", "self")).toEqual(["tasks-r2", "(no key)", "(no key)"]);
  });
});

describe("changing sub-columns", () => {
  it("keeps only cells of sub-columns that exist and converts a changed kind by the general rule", () => {
    const subs: VaultColumn[] = [
      { id: "a", name: "A", kind: "text" },
      { id: "f", name: "F", kind: "files" },
      { id: "n", name: "N", kind: "number" },
    ];
    const t = table(
      "t",
      [{ id: "s", name: "S", kind: "subtable", columns: subs }],
      [{ s: [{ id: "i1", cells: { a: "x", f: ["attachments/T/a.png", "attachments/T/b.png"], n: 4 } }] }, { s: null }],
    );
    const next: VaultColumn[] = [
      { id: "a", name: "A", kind: "text" },
      { id: "f", name: "F", kind: "text" },
    ];
    const data = setSubColumns({ tables: [t] }, "t", "s", next);
    expect(cellsOf(data, "t", "s")).toEqual([[{ id: "i1", cells: { a: "x", f: "attachments/T/a.png\nattachments/T/b.png" } }], null]);
    expect(data.tables[0]!.columns[0]!.columns).toEqual(next);
  });
});
