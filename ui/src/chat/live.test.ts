import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConversationSignals, ReadMarker } from "./conversationSignals";
import { fakeTopics } from "../live/fakeTopics";
import { KEEP_MS, PresenceHub } from "./presence";
import { QUIET_EVENT, quietKey, unreadKey, type MessageNotice } from "./unread";
import { UnreadStore } from "./unreadStore";

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("unread counts and quiet chats", () => {
  const memory = () => {
    const items = new Map<string, string>();
    return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v), items };
  };
  const message = { id: "m1", conversationId: "c1", senderName: "Bea", senderAvatarUrl: null, body: "hi @Zoë", preview: "hi @Zoë" };
  const mention = { names: ["Bea"], ownName: "Zoë" };

  it("counts and notifies, keeps counts per user across restarts, and resets when the chat is engaged", () => {
    const storage = memory();
    const notices: MessageNotice[] = [];
    const store = new UnreadStore("u1", (n) => notices.push(n), storage);
    store.arrived(message, false, mention);
    store.arrived({ ...message, id: "m2" }, true, mention); // looking at it: nothing
    expect(store.current.counts).toEqual({ c1: 1 });
    expect(notices.map((n) => n.title)).toEqual(["Bea mentioned you"]);
    expect(new UnreadStore("u1", () => {}, storage).current.counts).toEqual({ c1: 1 });
    expect(new UnreadStore("u2", () => {}, storage).current.counts).toEqual({});
    store.seen("c1");
    expect(JSON.parse(storage.items.get(unreadKey("u1"))!)).toEqual({});
  });

  it("takes the backend's counts, except where the count changed here after it was asked and for the chat on screen", () => {
    let now = 0;
    const store = new UnreadStore(
      "u1",
      () => {},
      memory(),
      () => now,
    );
    store.arrived({ ...message, conversationId: "c1" }, false, mention);
    const asked = now;
    now = 5;
    store.arrived({ ...message, id: "m2", conversationId: "c2" }, false, mention);
    store.counted(
      new Map([
        ["c1", 3],
        ["c2", 0],
        ["c3", 2],
        ["c4", 0],
        ["open", 7],
      ]),
      asked,
      "open",
    );
    expect(store.current.counts).toEqual({ c1: 3, c2: 1, c3: 2 });
  });

  it("shares quiet chats through the page event and reads broken storage as nothing", () => {
    const storage = memory();
    storage.setItem(unreadKey("u1"), "[1,2]");
    storage.setItem(quietKey("u1"), '["c9", 4]');
    const a = new UnreadStore("u1", () => {}, storage);
    const b = new UnreadStore("u1", () => {}, storage);
    b.start();
    expect(a.current.counts).toEqual({});
    expect([...a.current.quiet]).toEqual(["c9"]);
    const events = vi.fn();
    window.addEventListener(QUIET_EVENT, events);
    a.setQuiet("c1", true);
    expect(events).toHaveBeenCalledTimes(1);
    expect([...b.current.quiet].sort()).toEqual(["c1", "c9"]);
    b.stop();
    window.removeEventListener(QUIET_EVENT, events);
  });
});

describe("read marks", () => {
  it("marks each conversation once per time, and tries again after a failure", async () => {
    const calls: string[] = [];
    let failNext = false;
    const marker = new ReadMarker(async (cid, at) => {
      calls.push(`${cid}@${at}`);
      if (failNext) throw new Error("offline");
    });
    marker.mark("c1", "2026-12-15T10:00:00Z");
    marker.mark("c1", "2026-12-15T10:00:00Z");
    marker.mark("c1", "2026-12-15T09:00:00Z");
    marker.mark("c2", "2026-12-15T09:00:00Z");
    failNext = true;
    marker.mark("c1", "2026-12-15T11:00:00Z");
    await settle();
    failNext = false;
    marker.mark("c1", "2026-12-15T11:00:00Z");
    expect(calls).toEqual(["c1@2026-12-15T10:00:00Z", "c2@2026-12-15T09:00:00Z", "c1@2026-12-15T11:00:00Z", "c1@2026-12-15T11:00:00Z"]);
  });
});

describe("the open conversation's signals", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function open(reads: Array<{ userId: string; lastReadAt: string | null }> = []) {
    const t = fakeTopics();
    let now = 0;
    const readMembers = vi.fn(async () => reads);
    const signals = new ConversationSignals("c1", { userId: "me", displayName: "Me" }, t.topics, readMembers, () => now);
    signals.start();
    return {
      signals,
      t,
      readMembers,
      typing: (event: string, payload: Record<string, unknown>) => t.deliver("typing:c1", event, payload),
      advance: (ms: number) => ((now += ms), vi.advanceTimersByTime(ms)),
    };
  }

  it("shows others typing until they stop or 6 seconds pass, never the user", () => {
    const { signals, typing, advance } = open();
    typing("typing", { userId: "a", name: "  Ana " });
    typing("typing", { userId: "me", name: "Me" });
    typing("typing", { userId: "b", name: "" });
    expect(signals.current.typists.map((t) => t.name)).toEqual(["Ana", "Someone"]);
    typing("stopped", { userId: "a" });
    advance(5000);
    expect(signals.current.typists.map((t) => t.userId)).toEqual(["b"]);
    advance(1500);
    expect(signals.current.typists).toEqual([]);
  });

  it("turns a flood of typing signals from one person into a few updates", () => {
    const { signals, typing, advance } = open();
    let updates = 0;
    signals.subscribe(() => updates++);
    for (let i = 0; i < 20_000; i++) typing("typing", { userId: "a", name: "Ana" });
    advance(1000);
    expect(updates).toBeLessThanOrEqual(3);
    expect(signals.current.typists.map((t) => t.userId)).toEqual(["a"]);
  });

  it("says stopped when the user leaves after typing", () => {
    const { signals, t } = open();
    signals.composerChanged(true);
    signals.stop();
    expect(t.sent.map((s) => s.event)).toEqual(["typing", "stopped"]);
    expect(t.open()).toEqual([]);
  });

  it("keeps the later read mark whichever way it came, and reads them again after a gap", async () => {
    const { signals, t, readMembers } = open([
      { userId: "a", lastReadAt: "2026-12-15T09:00:00Z" },
      { userId: "b", lastReadAt: "2026-12-15T08:00:00Z" },
    ]);
    t.deliver("chat-reads:c1", "read", { user_id: "b", last_read_at: "2026-12-15T10:00:00Z" });
    await vi.runOnlyPendingTimersAsync();
    expect([...signals.current.readUpTo]).toEqual([
      ["b", "2026-12-15T10:00:00Z"],
      ["a", "2026-12-15T09:00:00Z"],
    ]);
    t.join("chat-reads:c1", true);
    await vi.runOnlyPendingTimersAsync();
    expect(readMembers).toHaveBeenCalledTimes(2);
  });
});

describe("presence", () => {
  it("announces the user's activity on their own topic and follows the people shown, on theirs", async () => {
    const t = fakeTopics();
    let now = 0;
    const timers: Array<() => void> = [];
    const hub = new PresenceHub(
      "me",
      t.topics,
      () => now,
      (run) => (timers.push(run), () => {}),
    );
    let report: (a: "online" | "idle") => void = () => {};
    hub.start((onActivity) => ((report = onActivity), () => {}));
    report("idle");
    expect(t.tracked).toEqual([
      { topic: "presence:me", payload: { status: "online" } },
      { topic: "presence:me", payload: { status: "idle" } },
    ]);
    expect(hub.of("me")).toBe("idle");

    const release = hub.want("a");
    const again = hub.want("a");
    t.setPresence("presence:a", { a: [{ status: "idle" }, { status: "online" }], intruder: [{ status: "online" }] });
    expect([hub.of("a"), hub.of("nobody")]).toEqual(["online", "offline"]);
    expect(t.open().sort()).toEqual(["presence:a", "presence:me"]);

    // Unshown, a person is followed a while longer, then left.
    release();
    again();
    now += KEEP_MS;
    timers.splice(0).forEach((run) => run());
    expect(t.open()).toEqual(["presence:me"]);
    expect(hub.of("a")).toBe("offline");
  });
});
