import { describe, expect, it } from "vitest";
import { accentOf, canStartLeaderChat, cardInitials, firstOfSections, matchesFilter, sections } from "./directory";
import { addSkill, parseList } from "./fields";
import { checkPhoto, coverRect } from "./photo";
import type { ChatListRow } from "../chat/conversations";
import { summarizeChats } from "./contacts";

describe("directory", () => {
  const people = [
    { id: "1", role: "Reviewer" },
    { id: "2", role: "Chief Vibes Officer" },
    { id: "3", role: "" },
    { id: "4", role: "Leadership" },
  ];

  it("lists a known role under itself and unknown or empty roles under No role yet", () => {
    expect(sections(people).map((s) => [s.label, s.entries.map((e) => e.id)])).toEqual([
      ["Leadership", ["4"]],
      ["Reviewer", ["1"]],
      ["No role yet", ["2", "3"]],
    ]);
    expect(matchesFilter(people[0]!, "Reviewer")).toBe(true);
    expect(matchesFilter(people[1]!, "Reviewer")).toBe(false);
  });

  it.each([
    [0, ""],
    [1, "a:a1"],
    [3, "a:a1,a2 b:b1"],
    [5, "a:a1,a2 b:b1,b2 c:c1"],
    [99, "a:a1,a2 b:b1,b2 c:c1"],
  ])("shows the first %i people across the sections", (limit, expected) => {
    const all = [
      { label: "a", entries: ["a1", "a2"] },
      { label: "b", entries: ["b1", "b2"] },
      { label: "c", entries: ["c1"] },
    ];
    const window = firstOfSections(all, limit);
    expect(window.map((w) => `${w.section.label}:${w.shown.join(",")}`).join(" ")).toBe(expected);
    // A section cut short keeps its whole list, so its count stays true.
    expect(window.every((w) => all.includes(w.section))).toBe(true);
  });

  it.each([
    ["lead sees another lead", "Leadership", "b", "Leadership", true],
    ["lead on the own card", "Leadership", "a", "Leadership", false],
    ["lead sees a trainer", "Leadership", "b", "AI trainer", false],
    ["non-lead sees a lead", "Reviewer", "b", "Leadership", false],
  ])("leadership chat button: %s", (_, viewerRole, id, role, shown) => {
    expect(canStartLeaderChat({ id: "a", role: viewerRole }, { id, role })).toBe(shown);
  });

  it("picks an accent from the id's 31-hash as an unsigned 32-bit number", () => {
    // "ab": 97*31 + 98 = 3105; 3105 % 6 = 3 → blue. A long id overflows 32 bits.
    expect(accentOf("ab")).toBe("blue");
    expect(accentOf("")).toBe("violet");
    const long = "f47ac10b-58cc-4372-a567-0e02b2c3d479";
    let h = 0n;
    for (const ch of long) h = (h * 31n + BigInt(ch.charCodeAt(0))) % 2n ** 32n;
    expect(accentOf(long)).toBe(["violet", "green", "indigo", "blue", "amber", "red"][Number(h % 6n)]);
  });

  it.each([
    ["Mary Ann Lee", "MA"],
    ["cleo", "C"],
    ["", "?"],
  ])("card initials of %j are %j", (name, expected) => {
    expect(cardInitials(name)).toBe(expected);
  });
});

describe("profile fields", () => {
  it("takes a 12th skill, refuses a 13th and ignores a case variant", () => {
    let skills = Array.from({ length: 11 }, (_, i) => `skill ${i}`);
    expect(addSkill(skills, "Rust")).toHaveLength(12);
    skills = addSkill(skills, "Rust");
    expect(addSkill(skills, "Go")).toBe(skills);
    expect(addSkill(["Rust"], "rUST")).toEqual(["Rust"]);
    expect(addSkill(["Rust"], "   ")).toEqual(["Rust"]);
  });

  it("saves the language line 'en, EN, fr, , de' as three", () => {
    expect(parseList("en, EN, fr, , de")).toEqual(["en", "fr", "de"]);
    expect(parseList(Array.from({ length: 15 }, (_, i) => `d${i}`).join(","))).toHaveLength(12);
  });
});

describe("photo", () => {
  it.each([
    [{ type: "image/png", size: 9 * 1024 * 1024 }, "Choose an image under 8 MB."],
    [{ type: "image/png", size: 8_388_608 }, null],
    [{ type: "application/pdf", size: 10 }, "Choose an image file."],
  ])("checks %j", (file, message) => {
    expect(checkPhoto(file)).toBe(message);
  });

  it("centre-crops a wide picture to cover the square", () => {
    expect(coverRect(1024, 512)).toEqual({ x: -128, y: 0, w: 512, h: 256 });
    expect(coverRect(100, 400)).toEqual({ x: 0, y: -384, w: 256, h: 1024 });
  });
});

describe("own chats on the profile", () => {
  it("lists direct and group chats by title and direct chats with another member as contacts", () => {
    const row = (id: string, kind: string, over: Partial<ChatListRow> = {}) =>
      ({ id, kind, title: null, other_id: null, other_name: null, ...over }) as ChatListRow;
    const summary = summarizeChats([
      row("d1", "direct", { other_id: "zoe", other_name: "Zoe", other_status: "", other_role: "Reviewer" }),
      row("d2", "direct"), // the other member's account is gone
      row("g1", "group", { title: "Team" }),
      row("r1", "room"),
    ]);
    expect(summary.chats.map((c) => [c.id, c.title])).toEqual([
      ["d2", "Deleted account"],
      ["g1", "Team"],
      ["d1", "Zoe"],
    ]);
    expect(summary.contacts).toEqual([{ conversationId: "d1", userId: "zoe", name: "Zoe", avatarUrl: null, detail: "Reviewer" }]);
  });
});
