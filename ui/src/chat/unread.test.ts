import { describe, expect, it } from "vitest";
import { arrive, isLookingAt, parseQuiet, parseTarget, parseUnread, total, type Attention } from "./unread";

const message = { id: "m1", conversationId: "c1", senderName: "Bea", senderAvatarUrl: null, body: "hello", preview: "hello" };
const mention = { names: ["Bea", "Zoë"], ownName: "Zoë" };
const looking: Attention = { foreground: true, onScreen: "c1" };

describe("unread counts and notifications", () => {
  it("does nothing while the user looks at the message, counts and notifies otherwise", () => {
    expect(isLookingAt(looking, "c1")).toBe(true);
    expect(isLookingAt({ ...looking, foreground: false }, "c1")).toBe(false); // minimised with the chat open
    expect(isLookingAt({ ...looking, onScreen: null }, "c1")).toBe(false); // another screen, or a room's page without its chat
    expect(arrive({ c1: 2 }, message, true, false, mention)).toEqual({ counts: { c1: 2 }, notice: null });
    const seen = arrive({ c1: 2 }, message, false, false, mention);
    expect(seen.counts).toEqual({ c1: 3 });
    expect(seen.notice).toEqual({ title: "Bea", text: "hello", target: "chat:c1:m1", person: { name: "Bea", avatarUrl: null }, mention: false });
  });

  it("counts quiet chats but notifies there only on a mention", () => {
    expect(arrive({}, message, false, true, mention).notice).toBeNull();
    const mentioned = arrive({}, { ...message, body: "ping @Zoë" }, false, true, mention);
    expect([mentioned.counts, mentioned.notice?.title]).toEqual([{ c1: 1 }, "Bea mentioned you"]);
    expect(arrive({}, { ...message, senderName: " " }, false, false, mention).notice?.title).toBe("Tallowin");
  });

  it("reads stored counts and quiet chats leniently and adds positive counts", () => {
    expect(parseUnread('{"a":2,"b":"x","c":-1}')).toEqual({ a: 2, c: -1 });
    expect([parseUnread("[1]"), parseUnread("{"), parseUnread(null)]).toEqual([{}, {}, {}]);
    expect([...parseQuiet('["c1", 3, "local:room"]')]).toEqual(["c1", "local:room"]);
    expect(total({ a: 2, b: 3, c: -1 })).toBe(5);
    expect(total({ a: 2, b: 3 }, ["b", "z"])).toBe(3);
  });

  it.each([
    ["local:room", { kind: "local", chat: "room" }],
    ["chat:c1", { kind: "chat", conversationId: "c1", messageId: null }],
    ["chat:c1:m9", { kind: "chat", conversationId: "c1", messageId: "m9" }],
    ["desk:schedule:e4", { kind: "desk", section: "schedule", itemId: "e4" }],
    ["desk:other", null],
    ["http://x", null],
  ])("reads the target %j", (target, parsed) => {
    expect(parseTarget(target)).toEqual(parsed);
  });
});
