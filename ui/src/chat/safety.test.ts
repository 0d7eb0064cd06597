import { describe, expect, it } from "vitest";
import { checkReport, deleteChoice, sendNotice, sendStateOf } from "./safety";

describe("safety rules", () => {
  const base = { kind: "direct" as const, muted: false, otherMember: "u2", blockedByMe: () => false, blocksMe: async () => false };

  it.each([
    [{ ...base, kind: "group" as const, muted: true }, "muted"],
    [{ ...base, kind: "room" as const }, "open"],
    [{ ...base, otherMember: null }, "deleted"],
    [{ ...base, blockedByMe: () => true }, "blocked-by-you"],
    [{ ...base, blocksMe: async () => true }, "blocked"],
    [base, "open"],
  ])("gives the send state %#", async (conversation, state) => {
    expect(await sendStateOf(conversation)).toBe(state);
  });

  it("shows a notice for every state but open", () => {
    expect(sendNotice("open")).toBeNull();
    expect(sendNotice("blocked-by-you")).toBe("You blocked this person. Unblock them to send messages.");
  });

  it("checks report notes and refuses reporting oneself", () => {
    expect(checkReport(`  ${"x".repeat(1000)}  `, "u2", "me")).toEqual({ note: "x".repeat(1000) });
    expect(checkReport("x".repeat(1001), "u2", "me")).toEqual({ error: "Keep the note under 1000 characters." });
    expect(checkReport("", "me", "me")).toEqual({ error: "You cannot report your own message." });
  });

  it("offers delete for everyone only for own messages not yet removed", () => {
    const mine = { senderId: "me", deleted: false };
    expect(deleteChoice([mine], "me")).toEqual({
      title: "Delete message?",
      text: "Delete for everyone removes this message from the chat, and the others see that a message was removed. Delete for me only removes this message from your view.",
      actions: ["for-me", "for-everyone"],
    });
    const mixed = deleteChoice([mine, mine, { senderId: "u2", deleted: false }], "me");
    expect(mixed).toEqual({
      title: "Delete 3 messages?",
      text: "This removes these 3 messages from your view only. Others in the chat still see them.",
      actions: ["for-me"],
    });
    expect(deleteChoice([{ senderId: "me", deleted: true }], "me").text).toBe(
      "This removes this message from your view only. Others in the chat still see it.",
    );
  });
});
