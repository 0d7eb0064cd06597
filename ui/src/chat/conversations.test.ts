import { describe, expect, it, vi } from "vitest";
import { messageFromRow } from "./messages";
import { newestTimeOf, sortConversations, summarize, withPreview, type ChatListRow, type ConversationSummary } from "./conversations";
import { checkDirectChat, checkGroup } from "./startChat";

vi.mock("../backend/config", () => ({ backendConfig: () => ({ url: "https://team.example.org", key: "k" }) }));

const OWN_AVATAR = "https://team.example.org/storage/v1/object/public/avatars/u2/a.jpg";

/** A chat list row of the backend, with what a test names. */
const listRow = (over: Partial<ChatListRow>): ChatListRow => ({
  id: "c1",
  kind: "direct",
  title: null,
  description: null,
  member_count: 2,
  other_id: null,
  other_name: null,
  other_avatar_url: null,
  last_read_at: null,
  joined_at: "2026-12-01T00:00:00Z",
  unread_count: 0,
  message_id: null,
  message_body: null,
  message_created_at: null,
  message_changed_at: null,
  message_attachment_name: null,
  message_deleted_at: null,
  message_sender_id: null,
  message_sender_name: null,
  ...over,
});

describe("conversation rows", () => {
  it("names direct chats after the other member, or says the account is gone", () => {
    const direct = summarize(listRow({ kind: "", other_id: "u2", other_name: " Bea ", other_avatar_url: OWN_AVATAR }));
    expect([direct.kind, direct.title, direct.detail, direct.otherUserId, direct.avatarUrl]).toEqual(["direct", "Bea", "", "u2", OWN_AVATAR]);
    const alone = summarize(listRow({ member_count: 1 }));
    expect([alone.title, alone.detail]).toEqual(["Deleted account", "Account deleted"]);
    expect(summarize(listRow({ other_id: "u9", other_name: "" })).title).toBe("Trainer");
  });

  it.each([
    ["the backend's avatars bucket", OWN_AVATAR, OWN_AVATAR],
    ["another site", "https://tracker.example.com/storage/v1/object/public/avatars/u2/a.jpg", null],
    ["another bucket", "https://team.example.org/storage/v1/object/public/chat-files/u2/a.jpg", null],
    ["a data address", "data:image/png;base64,AAAA", null],
  ])("shows pictures only from %s in the list and the thread", (_, url, shown) => {
    expect(summarize(listRow({ other_id: "u2", other_avatar_url: url })).avatarUrl).toBe(shown);
    const row = { id: "m1", conversation_id: "c1", sender_id: "u2", body: "hi", created_at: "2026-12-15T10:00:00Z" };
    expect(messageFromRow(row, { name: "Bea", avatarUrl: url }, null).senderAvatarUrl).toBe(shown);
  });

  it("gives groups and rooms their titles and detail lines", () => {
    const group = summarize(listRow({ kind: "group", title: "  ", member_count: 1 }));
    expect([group.title, group.detail]).toEqual(["Group", "1 person"]);
    const room = summarize(listRow({ kind: "room", title: "Labels", member_count: 4000 }));
    expect([room.title, room.detail, room.memberCount]).toEqual(["Labels", "Topic room", 4000]);
  });

  it("previews the newest message and tells the newest server time of the row", () => {
    const row = listRow({
      kind: "group",
      message_id: "m1",
      message_body: "",
      message_attachment_name: null,
      message_created_at: "2026-12-15T10:00:00Z",
      message_changed_at: "2026-12-15T11:00:00Z",
    });
    expect([summarize(row).preview, summarize(row).lastAt]).toEqual(["Attachment", "2026-12-15T10:00:00Z"]);
    expect(newestTimeOf(row)).toBe("2026-12-15T11:00:00Z");
    expect(summarize(listRow({ message_id: "m2", message_created_at: "2026-12-15T10:00:00Z", message_deleted_at: "x" })).preview).toBe("Message deleted");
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
    let c = row("a", "2026-12-15T09:00:00Z");
    c = withPreview(c, "newer", "2026-12-15T12:00:00Z");
    c = withPreview(c, "older", "2026-12-15T11:00:00Z");
    expect([c.preview, c.lastAt]).toEqual(["newer", "2026-12-15T12:00:00Z"]);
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
