import { describe, expect, it, vi } from "vitest";
import { listInput, numberInput, withAttached, without } from "./cellInput";
import { cardText, copyable, copyText, formatDate, linkLabels, linkedLabels, looksLikeEmail, shownAddress, webAddress } from "./cellText";
import { categoryGroups, rowLabel, vaultsDiffer, type VaultColumn, type VaultData, type VaultTable } from "./model";
import { PreviewCache } from "./previews";

const people: VaultTable = {
  id: "people",
  name: "People",
  category: "",
  columns: [{ id: "name", name: "Name", kind: "text" }],
  rows: [
    { id: "p1", cells: { name: "Ada" } },
    { id: "p2", cells: {} },
  ],
};
const data: VaultData = { tables: [people] };
const labels = linkLabels(data);
const col = (kind: string, extra: Partial<VaultColumn> = {}): VaultColumn => ({ id: "c", name: "C", kind, ...extra });

describe("what editors store", () => {
  it.each<[string, number | null]>([
    ["", null],
    ["  ", null],
    ["12", 12],
    ["-0.5", -0.5],
    ["1e400", null],
    ["abc", null],
  ])("number field %j stores %j", (text, value) => expect(numberInput(text)).toBe(value));

  it("keeps list lines trimmed and drops empty ones", () => {
    expect(listInput(" a\n\nb \n")).toEqual(["a", "b"]);
    expect(listInput(" \n")).toBeNull();
  });

  it("does not list an attached file twice, and stores null once the last one is removed", () => {
    expect(withAttached(["attachments/T/a.png"], ["attachments/T/a.png", "attachments/T/b.pdf"])).toEqual(["attachments/T/a.png", "attachments/T/b.pdf"]);
    expect(withAttached([], [])).toBeNull();
    expect(without(["attachments/T/a.png"], "attachments/T/a.png")).toBeNull();
  });
});

describe("links", () => {
  it("labels linked rows, with null for a deleted row and for a missing table", () => {
    expect(linkedLabels(col("links", { target: "people" }), ["p1", "p2", "gone"], labels)).toEqual(["Ada", "Row 2", null]);
    expect(copyText(col("link", { target: "people" }), "gone", labels)).toBe("Deleted row");
    expect(linkedLabels(col("link", { target: "nowhere" }), "p1", labels)).toEqual([null]);
  });

  it("labels a row by its first text, email, number or date cell that holds a single value", () => {
    const columns: VaultColumn[] = [col("notes", { id: "a" }), col("list", { id: "b" }), col("number", { id: "n" }), col("text", { id: "t" })];
    expect(rowLabel(columns, { id: "r", cells: { a: "x", b: ["y"], n: 0, t: "z" } }, 0)).toBe("0");
    expect(rowLabel(columns, { id: "r", cells: { a: "x", t: "" } }, 4)).toBe("Row 5");
    expect(rowLabel([col("text", { id: "t" })], { id: "r", cells: { t: ["odd"] } }, 0)).toBe("Row 1");
  });
});

describe("web and e-mail addresses", () => {
  it.each<[string, string | null]>([
    ["example.com", "https://example.com/"],
    ["  www.example.org/path?q=1 ", "https://www.example.org/path?q=1"],
    ["http://example.com", "http://example.com/"],
    ["localhost:8080", "https://localhost:8080/"],
    ["intranet", null],
    ["two words.com", null],
    ["javascript:alert(1)", null],
    ["ftp://example.com", null],
    ["", null],
  ])("%j opens %j", (text, address) => expect(webAddress(text)).toBe(address));

  it("shows an address without its scheme and trailing slash", () => {
    expect(shownAddress(" https://example.com/ ")).toBe("example.com");
    expect(shownAddress("HTTP://example.com/a/")).toBe("example.com/a");
  });

  it.each<[string, boolean]>([
    ["ada@example.com", true],
    [" ada@mail.example.org ", true],
    ["ada@localhost", false],
    ["ada @example.com", false],
    ["a@b@example.com", false],
    ["@example.com", false],
  ])("%j looks like an address: %s", (text, yes) => expect(looksLikeEmail(text)).toBe(yes));
});

describe("cell texts", () => {
  it("copies check boxes, lists and dates as people read them", () => {
    expect(copyText(col("checkbox"), false, labels)).toBe("No");
    expect(copyText(col("files"), ["attachments/T/a.png", "attachments/T/b.pdf"], labels)).toBe("a.png\nb.pdf");
    expect(copyText(col("date"), "2026-02-30", labels)).toBe("2026-02-30");
    expect(copyText(col("date"), "2026-03-01", labels)).toBe(formatDate("2026-03-01"));
    expect(formatDate("2026-03-01")).not.toBe("2026-03-01");
    expect([copyable(col("password"), "x"), copyable(col("subtable"), [{ id: "i", cells: {} }]), copyable(col("list"), [])]).toEqual([false, false, false]);
  });

  it.each<[string, unknown, string]>([
    ["password", "secret", "••••••••"],
    ["subtable", [{ id: "i", cells: {} }], "1 item"],
    ["checkbox", true, "Yes"],
    ["checkbox", false, ""],
    ["list", ["a", "b"], "a, b"],
  ])("a %s card field shows %j as %j", (kind, value, text) => expect(cardText(col(kind), value, labels)).toBe(text));
});

describe("categories", () => {
  it("puts tables without one first, then the others alphabetically, as their first table wrote them", () => {
    const t = (id: string, category: string): VaultTable => ({ id, name: id, category, columns: [], rows: [] });
    const groups = categoryGroups([t("a", "Work "), t("b", ""), t("c", "home"), t("d", " work"), t("e", "  ")]);
    expect(groups.map((g) => [g.label, g.tables.map((x) => x.id)])).toEqual([
      ["", ["b", "e"]],
      ["home", ["c"]],
      ["Work", ["a", "d"]],
    ]);
  });
});

describe("previews", () => {
  it("asks once per Vault and reference, and asks again after a failure", async () => {
    let present = false;
    const load = vi.fn(async (_path: string, reference: string) => {
      if (!present) throw new Error(`"${reference}" was not found`);
      return "data:image/png;base64,AA==";
    });
    const cache = new PreviewCache(load);
    await expect(cache.get("/v/a.vault", "attachments/T/x.png")).rejects.toThrow();
    present = true;
    await expect(cache.get("/v/a.vault", "attachments/T/x.png")).resolves.toMatch(/^data:/);
    await cache.get("/v/a.vault", "attachments/T/x.png");
    await cache.get("/v/b.vault", "attachments/T/x.png");
    expect(load).toHaveBeenCalledTimes(3);
  });
});

describe("unsaved changes", () => {
  it("compare what would be saved, looking only at parts that are not the same objects", () => {
    const saved: VaultData = { tables: [people] };
    const row = people.rows[0]!;
    const edited = (cells: Record<string, unknown>): VaultData => ({ tables: [{ ...people, rows: [{ ...row, cells }, people.rows[1]!] }] });
    expect(vaultsDiffer(edited({ name: "Ada" }), saved)).toBe(false);
    expect(vaultsDiffer(edited({ name: "Eve" }), saved)).toBe(true);
    expect(vaultsDiffer(edited({ name: "Ada", x: null }), saved)).toBe(true);
    expect(vaultsDiffer({ tables: [{ ...people, columns: [{ id: "name", name: "Name", kind: "notes" }] }] }, saved)).toBe(true);
    expect(vaultsDiffer({ tables: [{ ...people, category: "Work" }] }, saved)).toBe(true);
    expect(vaultsDiffer({ tables: [] }, saved)).toBe(true);
  });
});
