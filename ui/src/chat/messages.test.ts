import { describe, expect, it } from "vitest";
import { formatSize, isInlineImage, matchesSearch, messageFromRow, previewText, safeFileName, sameMinute } from "./messages";

describe("message rules", () => {
  it.each([
    [{ deleted: true, body: "gone" }, "Message deleted"],
    [{ body: "  hello  ", attachmentName: "a.png" }, "hello"],
    [{ body: "", attachmentName: "plan.pdf" }, "plan.pdf"],
    [{ body: null, attachmentName: null }, "Attachment"],
    [{ body: "   ", attachment_name: "" }, "Attachment"],
  ])("previews %j as %j", (message, text) => {
    expect(previewText(message)).toBe(text);
  });

  it.each([
    [1023, "1023 B"],
    [1024, "1 KB"],
    [2500, "3 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [26_214_400, "25.0 MB"],
  ])("shows %i bytes as %j", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    ["C:\\Users\\ana\\Q3 plan (v2).pdf", "Q3 plan (v2).pdf"],
    ["../../etc/passwd", "passwd"],
    ["naïve résumé.txt", "na_ve r_sum_.txt"],
    ["plan 🚀.pdf", "plan _.pdf"],
    ["🙂".repeat(130), "_".repeat(120)],
    ["dir/", "file"],
    ["x".repeat(130), "x".repeat(120)],
  ])("stores %j as %j", (name, safe) => {
    expect(safeFileName(name)).toBe(safe);
  });

  it("shows images inline except SVG", () => {
    expect(isInlineImage("image/png")).toBe(true);
    expect(isInlineImage("image/svg+xml")).toBe(false);
    expect(isInlineImage("application/pdf")).toBe(false);
    expect(isInlineImage(null)).toBe(false);
  });

  it("groups times by the whole minute", () => {
    expect(sameMinute("2026-12-15T10:30:01Z", "2026-12-15T10:30:59Z")).toBe(true);
    expect(sameMinute("2026-12-15T10:30:59Z", "2026-12-15T10:31:00Z")).toBe(false);
  });

  it("builds rows: deleted messages lose their content, missing senders read as deleted accounts", () => {
    const row = {
      id: "m1",
      conversation_id: "c1",
      sender_id: null,
      body: "hi",
      created_at: "2026-12-15T10:00:00Z",
      attachment_path: "c1/u/a.png",
      attachment_name: "a.png",
      attachment_mime: "image/png",
      attachment_size: 10,
      deleted_at: null,
    };
    const gone = messageFromRow(row, undefined, "https://signed");
    expect([gone.senderName, gone.attachmentUrl, gone.attachmentSize]).toEqual(["Deleted account", "https://signed", 10]);
    const deleted = messageFromRow({ ...row, sender_id: "u2", deleted_at: "2026-12-15T11:00:00Z" }, { name: "  ", avatarUrl: null }, "https://signed");
    expect([deleted.senderName, deleted.body, deleted.attachmentUrl, deleted.attachmentName]).toEqual(["Trainer", "", null, null]);
    expect(matchesSearch(deleted, "DELETED")).toBe(true);
    expect(matchesSearch(gone, " a.PNG ")).toBe(true);
    expect(matchesSearch(gone, "other")).toBe(false);
  });
});

describe("day dividers", () => {
  it("read the medium date of the day, today's too, and divide at local midnight", async () => {
    const { dayKey, dayLabel } = await import("./format");
    const today = new Date();
    today.setHours(0, 5);
    expect(dayLabel(today.toISOString())).toMatch(new RegExp(`\\b${today.getDate()}, ${today.getFullYear()}$`));
    expect(dayLabel(new Date(2025, 11, 1, 9, 0).toISOString())).toBe("Dec 1, 2025");
    expect(dayKey(new Date(2026, 11, 14, 23, 59).toISOString())).not.toBe(dayKey(new Date(2026, 11, 15, 0, 1).toISOString()));
  });
});
