import { describe, expect, it } from "vitest";
import { fakeTopics } from "../live/fakeTopics";
import { ChatError, type ListEntry, type ThreadPage } from "./chatApi";
import type { ConversationSummary } from "./conversations";
import type { ChatMessage } from "./messages";
import type { SendState } from "./safety";
import { ChatStore, type ChatBackend, type ChatEvents } from "./store";

const me = { userId: "u1", email: "me@team.org", displayName: "Me" };

function message(id: string, conversationId: string, createdAt: string, body = id): ChatMessage {
  return {
    id,
    conversationId,
    senderId: "u1",
    senderName: "Me",
    senderAvatarUrl: null,
    body,
    createdAt,
    deleted: false,
    attachmentUrl: null,
    attachmentName: null,
    attachmentMime: null,
    attachmentSize: null,
  };
}

function summary(id: string, lastAt: string | null, kind: ConversationSummary["kind"] = "direct"): ListEntry {
  return {
    summary: { id, kind, title: id, detail: "", avatarUrl: null, otherUserId: "u2", memberCount: 2, preview: "", lastAt },
    unread: 0,
    newestAt: lastAt,
  };
}

/** A promise the test settles by hand. */
function later<T>() {
  let resolve!: (v: T) => void, reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

const page = (messages: ChatMessage[], complete = true): ThreadPage => ({ messages, complete });

function setup(overrides: Partial<ChatBackend> = {}, events: ChatEvents = {}, { blocksKnown = true } = {}) {
  const api: ChatBackend = {
    conversations: async () => [summary("c1", "2026-12-15T10:00:00Z"), summary("c2", null)],
    thread: async () => page([]),
    threadSince: async () => [],
    mentionNames: async () => [],
    send: async () => message("m1", "c1", "2026-12-15T11:00:00Z"),
    build: async (row) => ({ ...message(String(row.id), String(row.conversation_id), String(row.created_at)), senderId: String(row.sender_id ?? "u1") }),
    startDirect: async () => "c3",
    startGroup: async () => "c4",
    startLeader: async () => "c5",
    sendState: async () => "open",
    report: async () => undefined,
    deleteOwn: async () => undefined,
    hide: async () => undefined,
    clear: async () => undefined,
    ...overrides,
  };
  const t = fakeTopics();
  const store = new ChatStore(api, me, t.topics, events);
  if (blocksKnown) store.setBlocked([]);
  store.start();
  const mine = `tallowin-messages:${me.userId}`;
  const live = (event: string, record: Record<string, unknown>, topic = mine) =>
    t.deliver(topic, event, { record, old_record: { id: record.id, conversation_id: record.conversation_id } });
  return { store, t, live, mine };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("the chat store", () => {
  it("leaves one copy of a sent message whether the live insert comes first or last", async () => {
    for (const liveFirst of [true, false]) {
      const sent = later<ChatMessage>();
      const { store, live } = setup({ send: () => sent.promise });
      await settle();
      store.open("c1");
      await settle();
      const sending = store.send("hello");
      expect(store.current.messages.map((m) => m.pending)).toEqual([true]);
      const row = { id: "m1", conversation_id: "c1", created_at: "2026-12-15T11:00:00Z" };
      if (liveFirst) {
        live("INSERT", row);
        await settle();
      }
      sent.resolve(message("m1", "c1", "2026-12-15T11:00:00Z"));
      expect(await sending).toBe("");
      if (!liveFirst) {
        live("INSERT", row);
        await settle();
      }
      expect(store.current.messages.map((m) => [m.id, !!m.pending])).toEqual([["m1", false]]);
      expect(store.current.conversations[0]!.preview).toBe("m1");
    }
  });

  it("puts the text back and explains when a send fails", async () => {
    const { store } = setup({
      send: async () => {
        throw new TypeError("Failed to fetch");
      },
    });
    await settle();
    store.open("c1");
    expect(await store.send("  keep me ")).toBe("  keep me ");
    expect(store.current.messages).toEqual([]);
    expect(store.current.threadError).toBe("Could not send that message.");
    expect(store.draft("c1")).toBe("  keep me ");

    const refused = setup({
      send: async () => {
        throw new ChatError("Messages are limited to 4000 characters.");
      },
    });
    refused.store.open("c1");
    await refused.store.send("x");
    expect(refused.store.current.threadError).toBe("Messages are limited to 4000 characters.");
  });

  it("keeps a failed send's sentence with its conversation when another is open by then", async () => {
    const sent = later<ChatMessage>();
    const { store } = setup({ send: () => sent.promise });
    store.open("c1");
    const sending = store.send("to c1");
    store.open("c2");
    sent.reject(new TypeError("Failed to fetch"));
    expect(await sending).toBe("");
    expect(store.current.threadError).toBeNull();
    store.open("c1");
    expect([store.current.threadError, store.draft("c1")]).toEqual(["Could not send that message.", "to c1"]);
    store.open("c2");
    store.open("c1");
    expect(store.current.threadError).toBeNull();
  });

  it("remembers the last conversation of each list, and forgets one the user left", async () => {
    const { store, t, mine } = setup({ conversations: async () => [summary("c1", null), summary("r1", null, "room"), summary("r2", null, "room")] });
    await settle();
    const shows = (list: "chats" | "rooms") => (store.showList(list), store.current.openId);
    expect(shows("rooms")).toBeNull();
    store.open("c1");
    expect(shows("rooms")).toBeNull();
    store.open("r1");
    expect(shows("chats")).toBe("c1");
    expect(shows("rooms")).toBe("r1");
    store.forgetRoom(); // a room chosen that the user is not in
    expect([store.current.openId, shows("chats"), shows("rooms")]).toEqual([null, "c1", null]);
    store.open("r2");
    t.deliver(mine, "membership", { conversation_id: "r2", operation: "DELETE" });
    expect([store.current.openId, shows("chats"), shows("rooms")]).toEqual([null, "c1", null]);
  });

  it("opens a started chat with its composer asked to take the focus, and tells of conversations left", async () => {
    const left: string[] = [];
    const { store, t, mine } = setup({ conversations: async () => [summary("c3", null)] }, { left: (id) => left.push(id) });
    await store.startChat({ direct: "bo@team.org" });
    expect([store.current.openId, store.current.focusRequest?.conversationId]).toEqual(["c3", "c3"]);
    store.open("c1");
    store.open("c3"); // opened again later, it does not take the keyboard again
    expect(store.current.focusRequest).toBeNull();
    t.deliver(mine, "membership", { conversation_id: "c3", operation: "DELETE" });
    expect(left).toEqual(["c3"]);
  });

  it("drops a thread that arrives after another conversation was opened", async () => {
    const slow = later<ThreadPage>();
    const { store } = setup({ thread: (id) => (id === "c1" ? slow.promise : Promise.resolve(page([message("b", "c2", "2026-12-15T09:00:00Z")]))) });
    store.open("c1");
    store.open("c2");
    await settle();
    slow.resolve(page([message("a", "c1", "2026-12-15T09:00:00Z")]));
    await settle();
    expect(store.current.messages.map((m) => m.id)).toEqual(["b"]);
  });

  it("keeps what arrived live while the thread or the list was being read", async () => {
    const thread = later<ThreadPage>();
    const list = later<ListEntry[]>();
    let lists = 0;
    const { store, live } = setup({
      thread: () => thread.promise,
      conversations: () => (lists++ === 0 ? Promise.resolve([summary("c1", "2026-12-15T10:00:00Z")]) : list.promise),
    });
    await settle();
    store.open("c1");
    void store.reloadList();
    live("INSERT", { id: "live", conversation_id: "c1", sender_id: "u2", created_at: "2026-12-15T12:00:00Z" });
    await settle();
    // Both answers were asked for before the live message, so they do not hold it.
    thread.resolve(page([message("old", "c1", "2026-12-15T09:00:00Z")]));
    list.resolve([summary("c1", "2026-12-15T10:00:00Z")]);
    await settle();
    expect(store.current.messages.map((m) => m.id)).toEqual(["old", "live"]);
    expect(store.current.conversations.map((c) => [c.id, c.lastAt])).toEqual([["c1", "2026-12-15T12:00:00Z"]]);
  });

  it("reads what changed since the newest time it holds each time its topic joins again", async () => {
    const since: Array<string | null> = [];
    const threadSince: string[] = [];
    const { store, t, mine } = setup({
      conversations: async (s) => (since.push(s), s ? [] : [summary("c1", "2026-12-15T10:00:00Z")]),
      thread: async () => page([message("m", "c1", "2026-12-15T10:00:00Z")]),
      threadSince: async (_id, s) => (threadSince.push(s), [message("missed", "c1", "2026-12-15T10:05:00Z")]),
    });
    await settle();
    store.open("c1");
    await settle();
    t.join(mine, true);
    await settle();
    await settle();
    expect(since).toEqual([null, "2026-12-15T09:59:30.000Z"]);
    expect(threadSince).toEqual(["2026-12-15T09:59:30.000Z"]);
    expect(store.current.messages.map((m) => m.id)).toEqual(["m", "missed"]);
  });

  it("keeps the newest preview and reads the list for conversations it does not know", async () => {
    let loads = 0;
    const { store, live } = setup({
      conversations: async () => (loads++, [summary("c1", "2026-12-15T10:00:00Z"), summary("c2", null)]),
    });
    await settle();
    live("INSERT", { id: "n", conversation_id: "c2", created_at: "2026-12-15T12:00:00Z" });
    await settle();
    live("UPDATE", { id: "o", conversation_id: "c2", created_at: "2026-12-15T11:00:00Z" });
    await settle();
    expect(store.current.conversations.map((c) => [c.id, c.preview])).toEqual([
      ["c2", "n"],
      ["c1", ""],
    ]);
    expect(loads).toBe(1);
    live("INSERT", { id: "x", conversation_id: "c9", created_at: "2026-12-15T12:00:00Z" });
    await settle();
    expect(loads).toBe(2);
  });

  it("follows a large room's messages on the room's own topic, and a small room's on the user's", async () => {
    const room = (id: string, members: number) => {
      const entry = summary(id, null, "room");
      return { ...entry, summary: { ...entry.summary, memberCount: members } };
    };
    const { store, t } = setup({ conversations: async () => [summary("c1", null), room("r1", 4000), room("small", 12)] });
    await settle();
    expect(t.open()).toContain("tallowin-messages:room:r1");
    expect(t.open()).not.toContain("tallowin-messages:room:small");
    t.deliver("tallowin-messages:u1", "membership", { conversation_id: "r1", operation: "DELETE" });
    expect(store.current.conversations.map((c) => c.id)).toEqual(["c1", "small"]);
    expect(t.open()).not.toContain("tallowin-messages:room:r1");
  });

  it("holds others' live messages back until it is known whom the user blocked", async () => {
    const arrived: string[] = [];
    const { store, live } = setup({}, { arrived: (m) => arrived.push(m.id) }, { blocksKnown: false });
    store.open("c1");
    await settle();
    live("INSERT", { id: "from-blocked", conversation_id: "c1", sender_id: "u9", created_at: "2026-12-15T12:00:00Z" });
    live("INSERT", { id: "from-friend", conversation_id: "c1", sender_id: "u2", created_at: "2026-12-15T12:01:00Z" });
    await settle();
    expect([store.current.messages, arrived]).toEqual([[], []]);
    store.setBlocked(["u9"]);
    await settle();
    expect(store.current.messages.map((m) => m.id)).toEqual(["from-friend"]);
    expect(arrived).toEqual(["from-friend"]);
  });

  it("tells of others' live messages only, never of blocked people's, and of the user engaging with a chat", async () => {
    const arrived: string[] = [];
    const engaged: string[] = [];
    const { store, live } = setup({}, { arrived: (m) => arrived.push(m.id), engaged: (id) => engaged.push(id) });
    store.setBlocked(["u9"]);
    store.open("c1");
    await settle();
    for (const [id, sender] of [
      ["own", "u1"],
      ["blocked", "u9"],
      ["other", "u2"],
    ])
      live("INSERT", { id, conversation_id: "c1", sender_id: sender, created_at: "2026-12-15T12:00:00Z" });
    await settle();
    expect(arrived).toEqual(["other"]);
    expect(store.current.messages.map((m) => m.id)).toEqual(["other", "own"]);
    store.typed();
    await store.send("hi");
    expect(engaged).toEqual(["c1", "c1", "c1"]);
  });

  it("works out the send state on open, on a change of the conversation and before each send", async () => {
    let state: SendState = "open";
    let sends = 0;
    const { store, t } = setup({
      sendState: async () => state,
      send: async (_id, _text, _file, canSend) => {
        const notice = await canSend();
        if (notice) throw new ChatError(notice);
        sends++;
        return message("m", "c1", "2026-12-15T12:00:00Z");
      },
    });
    store.open("c1");
    await settle();
    expect(store.current.sendState).toBe("open");
    state = "muted";
    t.deliver("conversation:c1", "UPDATE", { record: { id: "c1", muted: true } });
    await settle();
    expect(store.current.sendState).toBe("muted");
    state = "open";
    store.open("c1");
    await settle();
    state = "blocked";
    expect(await store.send("hello")).toBe("hello");
    expect(store.current.threadError).toBe("You cannot message this person.");
    expect([store.current.sendState, sends]).toEqual(["blocked", 0]);
  });
});
