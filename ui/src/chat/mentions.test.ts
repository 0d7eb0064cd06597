import { describe, expect, it } from "vitest";
import { insertMention, markMentions, mentionCandidates, mentionQuery, mentionsName } from "./mentions";

const names = ["Ana Ruiz", "Ana", "Bea Holm", "Émile Roux", "Zoë"];

describe("the mention picker", () => {
  it.each([
    ["@", 1, ""],
    ["hi @an", 6, "an"],
    ["hi\n@Bea H", 9, "Bea H"],
    ["mail ana@example.org", 20, null], // an at sign inside a word opens nothing
    ["hi @an\nthere", 12, null], // a line break ends the query
    [`@${"x".repeat(41)}`, 42, null], // longer than 40 characters
    ["@an and more", 3, "an"], // only the text before the caret counts
  ])("%j with the caret at %i opens with %j", (text, caret, query) => {
    expect(mentionQuery(text, caret)?.query ?? null).toBe(query);
  });

  it("offers names that start with the query or hold a word that does, six at most", () => {
    expect(mentionCandidates(names, "ho")).toEqual(["Bea Holm"]);
    expect(mentionCandidates(names, "AN")).toEqual(["Ana Ruiz", "Ana"]);
    expect(mentionCandidates(names, "é")).toEqual(["Émile Roux"]);
    expect(mentionCandidates([...names, "Ana"], "")).toHaveLength(5);
    expect(
      mentionCandidates(
        Array.from({ length: 9 }, (_, i) => `P${i}`),
        "p",
      ),
    ).toHaveLength(6);
  });

  it("inserts the name with a space after it and puts the caret there", () => {
    expect(insertMention("hi @be!", 6, "Bea Holm")).toEqual({ text: "hi @Bea Holm !", caret: 13 });
    expect(insertMention("no picker", 3, "Ana")).toBeNull();
  });
});

describe("marking mentions", () => {
  const marked = (text: string) =>
    markMentions(text, names, "Zoë")
      .filter((p) => p.mention)
      .map((p) => `${p.text}:${p.mention}`);

  it.each([
    ["@Ana Ruiz, see this", ["@Ana Ruiz:other"]], // longest name first, then a comma
    ["@ana, see this", ["@ana:other"]],
    ["@Anastasia is not Ana", []], // a longer word is not a mention
    ["ana@Ana", []], // an at sign inside a word
    ["@@Ana", []],
    ["(@Bea Holm)", ["@Bea Holm:other"]],
    ["thanks @zoë!", ["@zoë:own"]],
    ["@Zoë2", []], // a digit continues the word
    ["@Émile Roux_", []],
    ["@Émile Roux and @Ana", ["@Émile Roux:other", "@Ana:other"]],
  ])("%j marks %j", (text, expected) => {
    expect(marked(text)).toEqual(expected);
  });

  it("keeps every character of the text, in order", () => {
    const text = "hi @Ana, and @Bea Holm.";
    expect(
      markMentions(text, names, null)
        .map((p) => p.text)
        .join(""),
    ).toBe(text);
  });

  it("tells whether a message mentions the user", () => {
    expect(mentionsName("ping @Zoë please", names, "Zoë")).toBe(true);
    expect(mentionsName("ping @Zoëy please", names, "Zoë")).toBe(false);
  });
});
