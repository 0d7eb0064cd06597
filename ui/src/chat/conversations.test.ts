import { describe, expect, it } from "vitest";
import { sortConversations, summarize, withPreview, type ConversationSummary } from "./conversations";
import { checkDirectChat, checkGroup } from "./startChat";

const profiles = new Map([["u2", { id: "u2", display_name: " Bea ", avatar_url: "https://x/avatars/u2/a.jpg" }]]);

describe("conversation rows", () => {
  it("names direct chats after the other member, or says the account is gone", () => {
    const direct = summarize("u1", { id: "c1", kind: "", title: null }, ["u1", "u2"], profiles, null);
    expect([direct.kind, direct.title, direct.detail, direct.otherUserId, direct.avatarUrl]).toEqual(["direct", "Bea", "", "u2", "https://x/avatars/u2/a.jpg"]);
    const alone = summarize("u1", { id: "c2", kind: "direct", title: null }, ["u1"], profiles, null);
    expect([alone.title, alone.detail]).toEqual(["Deleted account", "Account deleted"]);
    const unnamed = summarize("u1", { id: "c3", kind: "direct", title: null }, ["u1", "u9"], profiles, null);
    expect(unnamed.title).toBe("Trainer");
  });

  it("gives groups and rooms their titles and detail lines", () => {
    const group = summarize("u1", { id: "g", kind: "group", title: "  " }, ["u1"], profiles, null);
    expect([group.title, group.detail]).toEqual(["Group", "1 person"]);
    const room = summarize("u1", { id: "r", kind: "room", title: "Labels", description: null }, ["u1", "u2"], profiles, null);
    expect([room.title, room.detail]).toEqual(["Labels", "Topic room"]);
  });

  const row = (id: string, lastAt: string | null): ConversationSummary => ({
    id,
    kind: "direct",
    title: id,
    detail: "",
    avatarUrl: null,
    otherUserId: null,
    memberCount: 2,
    preview: "",
    lastAt,
  });

  it("sorts newest first with silent chats last", () => {
    const sorted = sortConversations([row("a", null), row("b", "2026-12-15T10:00:00Z"), row("c", "2026-12-15T11:00:00Z")]);
    expect(sorted.map((c) => c.id)).toEqual(["c", "b", "a"]);
  });

  it("keeps the newest preview when updates arrive out of order", () => {
    let list = [row("a", "2026-12-15T09:00:00Z"), row("b", "2026-12-15T10:00:00Z")];
    list = withPreview(list, "a", "newer", "2026-12-15T12:00:00Z")!;
    list = withPreview(list, "a", "older", "2026-12-15T11:00:00Z")!;
    expect(list.map((c) => [c.id, c.preview])).toEqual([
      ["a", "newer"],
      ["b", ""],
    ]);
    expect(withPreview(list, "zz", "x", "2026-12-15T12:00:00Z")).toBeNull();
  });
});

describe("start-chat forms", () => {
  const others = (n: number) => Array.from({ length: n }, (_, i) => `p${i}@team.org`).join(", ");

  it.each([
    ["x".repeat(81), others(1), "Give the group a name up to 80 characters."],
    ["   ", others(1), "Give the group a name up to 80 characters."],
    ["Q3", "a@team.org; nope", "Enter a valid email address."],
    ["Q3", "me@team.org", "Add at least one other person."],
    ["Q3", others(50), "Groups can include up to 50 people."],
  ])("refuses %j with %j", (name, people, error) => {
    expect(checkGroup(name, people, "Me@team.org")).toEqual({ error });
  });

  it("accepts 49 others, dropping duplicates and the own address", () => {
    const checked = checkGroup("x".repeat(80), `${others(49)} me@team.org P0@team.org`, "me@team.org");
    expect("ok" in checked && checked.ok.emails.length).toBe(49);
  });

  it("checks a direct chat's address", () => {
    expect(checkDirectChat(" Bea@Team.org ", "me@team.org")).toEqual({ ok: "bea@team.org" });
    expect(checkDirectChat("ME@team.org", "me@team.org")).toEqual({ error: "You cannot start a chat with yourself." });
    expect(checkDirectChat("bea", "me@team.org")).toEqual({ error: "Enter a valid email address." });
  });
});
