import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ConversationSignals, ReadMarker } from "./conversationSignals";
import { PresenceHub } from "./presence";
import { QUIET_EVENT, quietKey, unreadKey, type MessageNotice } from "./unread";
import { UnreadStore } from "./unreadStore";

/** A realtime channel double: records what is sent and lets the test deliver events. */
function fakeChannel() {
  const handlers: Array<{ kind: string; event: string; handler: (e: never) => void }> = [];
  let presence: Record<string, Array<{ status?: unknown }>> = {};
  const channel = {
    sent: [] as Array<{ event: string; payload: unknown }>,
    tracked: [] as unknown[],
    on(kind: string, filter: { event: string }, handler: (e: never) => void) {
      handlers.push({ kind, event: filter.event, handler });
      return channel;
    },
    send: async (m: { event: string; payload: unknown }) => (channel.sent.push({ event: m.event, payload: m.payload }), "ok"),
    track: async (m: unknown) => (channel.tracked.push(m), "ok"),
    presenceState: () => presence,
    deliver(kind: string, event: string, e: unknown) {
      for (const h of handlers) if (h.kind === kind && h.event === event) h.handler(e as never);
    },
    setPresence(state: typeof presence) {
      presence = state;
      channel.deliver("presence", "sync", {});
    },
  };
  return channel;
}

/** A channel opener that hands out fake channels by topic and reports joins at once. */
function opener() {
  const channels = new Map<string, ReturnType<typeof fakeChannel>>();
  const closed: string[] = [];
  const open = (name: string, setup: (c: never) => unknown, options?: { onJoined?: (c: never) => void }) => {
    const channel = fakeChannel();
    channels.set(name.replace(/:[0-9a-f-]{36}$/, ""), channel);
    setup(channel as never);
    options?.onJoined?.(channel as never);
    return () => closed.push(name);
  };
  return { open, channels, closed };
}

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
    const o = opener();
    let now = 0;
    const signals = new ConversationSignals(
      "c1",
      { userId: "me", displayName: "Me" },
      o.open as never,
      async () => reads,
      () => now,
    );
    signals.start();
    return {
      signals,
      typing: o.channels.get("typing:c1")!,
      reads: o.channels.get("chat-reads:c1")!,
      advance: (ms: number) => ((now += ms), vi.advanceTimersByTime(ms)),
      closed: o.closed,
    };
  }

  it("shows others typing until they stop or 6 seconds pass, never the user", () => {
    const { signals, typing, advance } = open();
    typing.deliver("broadcast", "typing", { payload: { userId: "a", name: "  Ana " } });
    typing.deliver("broadcast", "typing", { payload: { userId: "me", name: "Me" } });
    typing.deliver("broadcast", "typing", { payload: { userId: "b", name: "" } });
    expect(signals.current.typists.map((t) => t.name)).toEqual(["Ana", "Someone"]);
    typing.deliver("broadcast", "stopped", { payload: { userId: "a" } });
    advance(5000);
    expect(signals.current.typists.map((t) => t.userId)).toEqual(["b"]);
    advance(1500);
    expect(signals.current.typists).toEqual([]);
  });

  it("says stopped when the user leaves after typing", () => {
    const { signals, typing, closed } = open();
    signals.composerChanged(true);
    signals.stop();
    expect(typing.sent.map((s) => s.event)).toEqual(["typing", "stopped"]);
    expect(closed).toHaveLength(2);
  });

  it("keeps read marks current, a live update winning over a slower first read", async () => {
    const { signals, reads } = open([
      { userId: "a", lastReadAt: "2026-12-15T09:00:00Z" },
      { userId: "b", lastReadAt: null },
    ]);
    reads.deliver("postgres_changes", "UPDATE", { new: { user_id: "b", last_read_at: "2026-12-15T10:00:00Z" } });
    await vi.runOnlyPendingTimersAsync();
    expect([...signals.current.readUpTo]).toEqual([
      ["a", "2026-12-15T09:00:00Z"],
      ["b", "2026-12-15T10:00:00Z"],
    ]);
  });
});

describe("presence", () => {
  it("announces the user's activity and ignores keys of people outside the directory until it lists them", async () => {
    const o = opener();
    let directory = ["me", "a"];
    let now = 0;
    const hub = new PresenceHub(
      "me",
      o.open as never,
      async () => directory,
      () => now,
    );
    let report: (a: "online" | "idle") => void = () => {};
    hub.start((onActivity) => ((report = onActivity), () => {}));
    report("idle");
    const channel = o.channels.get("presence:people")!;
    expect(channel.tracked).toEqual([{ status: "online" }, { status: "idle" }]);
    expect(hub.of("me")).toBe("idle");

    channel.setPresence({ a: [{ status: "idle" }, { status: "online" }], stranger: [{ status: "online" }] });
    await settle();
    expect([hub.of("a"), hub.of("stranger"), hub.of("nobody")]).toEqual(["online", "offline", "offline"]);

    directory = ["me", "a", "stranger"];
    now += 60_000;
    channel.setPresence({ stranger: [{ status: "idle" }] });
    await settle();
    expect([hub.of("a"), hub.of("stranger")]).toEqual(["offline", "idle"]);
  });
});
