import type { SupabaseClient } from "@supabase/supabase-js";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { notifyDesktop } from "../desktop";
import type { TopicHub } from "../live/topics";
import { ConversationSignals, ReadMarker } from "./conversationSignals";
import { fakeTopics } from "../live/fakeTopics";
import { TeamLive } from "./live";
import type { ChatMessage } from "./messages";
import { KEEP_MS, PresenceHub } from "./presence";
import { QUIET_EVENT, quietKey, unreadKey, type MessageNotice } from "./unread";
import { NOTICE_EVERY_MS, UnreadStore } from "./unreadStore";

vi.mock("../desktop", async (original) => ({ ...(await original<typeof import("../desktop")>()), notifyDesktop: vi.fn(async () => undefined) }));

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

  it("raises one notification per conversation for a burst, updated with the count, and starts anew once seen", () => {
    vi.useFakeTimers();
    try {
      let now = 0;
      const notices: MessageNotice[] = [];
      const store = new UnreadStore(
        "u1",
        (n) => notices.push(n),
        memory(),
        () => now,
      );
      const plain = { names: [], ownName: "Zoë" };
      for (let i = 0; i < 200; i++) {
        now = i * 10;
        store.arrived({ ...message, id: `m${i}`, body: `note ${i}`, preview: `note ${i}` }, false, plain);
        if (i === 0) store.arrived({ ...message, id: "other", conversationId: "c2", body: "hi", preview: "hi" }, false, plain);
      }
      expect(notices.map((n) => [n.group, n.text])).toEqual([
        ["c1", "note 0"],
        ["c2", "hi"],
      ]);
      now = 2000;
      vi.advanceTimersByTime(2 * NOTICE_EVERY_MS);
      expect(notices.slice(2).map((n) => [n.group, n.title, n.text, n.target])).toEqual([["c1", "Bea", "200 new messages · note 199", "chat:c1:m199"]]);
      expect(store.current.counts).toEqual({ c1: 200, c2: 1 });

      store.seen("c1");
      now = 5000;
      store.arrived({ ...message, id: "later" }, false, plain);
      expect(notices.at(-1)?.text).toBe("hi @Zoë");
      store.stop();
    } finally {
      vi.useRealTimers();
    }
  });

  it("drops the counts of conversations a whole list read no longer has, unless they changed after it was asked", () => {
    let now = 0;
    const storage = memory();
    storage.setItem(unreadKey("u1"), JSON.stringify({ c1: 1, left: 3 }));
    const store = new UnreadStore(
      "u1",
      () => {},
      storage,
      () => now,
    );
    now = 10;
    store.arrived({ ...message, conversationId: "new" }, false, mention);
    store.counted(new Map([["c1", 2]]), 5, null, true);
    expect(store.current.counts).toEqual({ c1: 2, new: 1 });
    store.forget("c1");
    expect(store.current.counts).toEqual({ new: 1 });
  });

  it('reads a closed conversation\'s member names before taking "@Ann Lee" for a mention of Ann', async () => {
    const rpc = vi.fn(async () => ({ data: ["Ann Lee", "Bo Hale", "Ann"], error: null }));
    const live = new TeamLive(
      { rpc } as unknown as SupabaseClient,
      { userId: "u1", email: "ann@team.org", displayName: "Ann" },
      fakeTopics().topics as unknown as TopicHub,
    );
    const chat = (id: string, body: string): ChatMessage => ({
      id,
      conversationId: "c1",
      senderId: "u2",
      senderName: "Bo Hale",
      senderAvatarUrl: null,
      body,
      createdAt: "2026-12-15T10:00:00Z",
      deleted: false,
      attachmentUrl: null,
      attachmentName: null,
      attachmentMime: null,
      attachmentSize: null,
    });
    live.unread.start();
    live.unread.setQuiet("c1", true);
    await live.arrived(chat("m1", "@Ann Lee can you look?"), null);
    await live.arrived(chat("m2", "@Ann can you look?"), null);
    await live.arrived(chat("m3", "no mention"), null);
    expect(vi.mocked(notifyDesktop).mock.calls.map((c) => [c[0], c[1]])).toEqual([["Bo Hale mentioned you", "@Ann can you look?"]]);
    expect(rpc).toHaveBeenCalledTimes(1);
    expect(live.unread.current.counts).toEqual({ c1: 3 });
    live.unread.setQuiet("c1", false);
    live.unread.stop();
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
    const signalled: boolean[] = [];
    const signals = new ConversationSignals(
      "c1",
      { userId: "me", displayName: "Me" },
      t.topics,
      readMembers,
      (typing) => signalled.push(typing),
      () => now,
    );
    signals.start();
    return {
      signals,
      t,
      readMembers,
      signalled,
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
    const { signals, t, signalled } = open();
    signals.composerChanged(true);
    signals.stop();
    expect(signalled).toEqual([true, false]);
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
