import { describe, expect, it } from "vitest";
import { alreadySubmitted, answersOf, checkField, checkForm, parseForm, type FormField } from "./forms";

const field = (change: Partial<FormField>): FormField => ({
  id: "f",
  label: "Field",
  type: "text",
  required: false,
  maxLength: null,
  min: null,
  max: null,
  format: null,
  help: null,
  options: [],
  ...change,
});

describe("room forms", () => {
  it.each<[string, Partial<FormField>, string, string | null]>([
    ["an empty required field", { required: true }, "   ", "Field is required."],
    ["an empty optional field", { maxLength: 1 }, "", null],
    ["too long after trimming", { maxLength: 3 }, " abcd ", "Field must be 3 characters or fewer."],
    ["characters, not code units", { maxLength: 2 }, "👍👍", null],
    ["not a number", { type: "number" }, "12a", "Field must be a number."],
    ["below the minimum of 1", { type: "number", min: 1 }, "0", "Field must be 1 or more."],
    ["above the maximum", { type: "number", max: 10 }, "10.5", "Field must be 10 or less."],
    ["a link without http", { format: "url" }, "ftp://x.org", "Field must be a link starting with http:// or https://."],
    ["a link", { format: "url" }, "https://x.org/a", null],
    ["a wallet of 39 hex digits", { format: "evm-address" }, `0x${"a".repeat(39)}`, "Field must be a wallet address: 0x followed by 40 hex characters."],
    ["a wallet of 40", { format: "evm-address" }, `0x${"aB".repeat(20)}`, null],
  ])("%s", (_, change, value, error) => {
    expect(checkField(field(change), value)).toBe(error);
  });

  it("refuses an optional number field whose text the browser could not read as a number, which it gives as empty", () => {
    const form = { title: null, intro: null, submitLabel: null, fields: [field({ type: "number" }), field({ id: "note", label: "Note" })] };
    expect(checkForm(form, { f: "", note: "hi" }, new Set(["f"]))).toEqual({ f: "Field must be a number." });
    expect(checkForm(form, { f: "", note: "hi" })).toEqual({});
  });

  it("reads stored definitions leniently and sends only answered fields", () => {
    expect(parseForm(null)).toBeNull();
    expect(parseForm({ fields: [{ label: "no id" }] })).toBeNull();
    const form = parseForm({ title: " ", fields: [{ id: "a", type: "weird" }, { id: "a" }, { id: "b", label: "B", type: "number", min: "1" }] })!;
    expect(form.title).toBeNull();
    expect(form.fields.map((f) => [f.id, f.label, f.type, f.min])).toEqual([
      ["a", "a", "text", null],
      ["b", "B", "number", null],
    ]);
    expect(answersOf(form, { a: "  x ", b: "  " })).toEqual({ a: "  x " });
  });

  it("knows the same answers sent before, and only those", () => {
    const earlier = [{ answers: { link: "https://x.org", notes: "done" } }];
    expect(alreadySubmitted({ notes: "done", link: "https://x.org" }, earlier)).toBe(true);
    expect(alreadySubmitted({ link: "https://x.org", notes: "done!" }, earlier)).toBe(false);
    expect(alreadySubmitted({ link: "https://x.org" }, earlier)).toBe(false);
  });
});
