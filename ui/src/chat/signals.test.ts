import { describe, expect, it } from "vitest";
import { activityFrom, isRead, presenceOfTopic, TypingSignals, typingLine, withoutExpired, withTypist } from "./signals";

describe("presence", () => {
  it("is idle from a minute without input", () => {
    expect([activityFrom(0), activityFrom(59), activityFrom(60)]).toEqual(["online", "online", "idle"]);
  });

  it("counts a user with one online window as online, and ignores other keys on their topic", () => {
    expect(presenceOfTopic("a", { a: [{ status: "idle" }, { status: "online" }] })).toBe("online");
    expect(presenceOfTopic("a", { a: [{ status: "idle" }] })).toBe("idle");
    expect(presenceOfTopic("a", { intruder: [{ status: "online" }] })).toBe("offline");
  });
});

describe("typing", () => {
  it("sends at most one typing signal per 2.5 seconds and one stop after it", () => {
    const sent: string[] = [];
    const signals = new TypingSignals((e) => sent.push(e));
    for (let t = 0; t <= 6000; t += 500) signals.changed(true, t);
    signals.changed(false, 6100);
    signals.stop();
    expect(sent).toEqual(["typing", "typing", "typing", "stopped"]);
  });

  it("forgets a typist six seconds after the last signal and names them in order", () => {
    let typists = withTypist([], "a", " Ana ", 0);
    typists = withTypist(typists, "b", "", 1000);
    expect(typingLine(typists)).toBe("Ana and Someone are typing");
    expect(typingLine(withTypist(typists, "c", "Cy", 2000))).toBe("Several people are typing");
    expect(typingLine(withoutExpired(typists, 6000))).toBe("Someone is typing");
    expect(typingLine(withoutExpired(typists, 7000))).toBe("");
  });
});

describe("read marks", () => {
  const at = "2026-12-15T10:00:00Z";
  const reads = (entries: Array<[string, string | null]>) => new Map(entries);
  it.each([
    [
      "group: both others read",
      "group",
      [
        ["me", null],
        ["a", at],
        ["b", "2026-12-15T10:05:00Z"],
      ],
      true,
    ],
    [
      "group: one other has not",
      "group",
      [
        ["a", at],
        ["b", "2026-12-15T09:59:59Z"],
      ],
      false,
    ],
    [
      "group: an empty read time",
      "group",
      [
        ["a", at],
        ["b", null],
      ],
      false,
    ],
    [
      "room: one reader is enough",
      "room",
      [
        ["a", null],
        ["b", at],
      ],
      true,
    ],
    ["direct with nobody left", "direct", [["me", "2026-12-15T11:00:00Z"]], false],
  ] as const)("%s", (_label, kind, entries, read) => {
    expect(isRead(at, kind, "me", reads(entries as unknown as Array<[string, string | null]>))).toBe(read);
  });
});
