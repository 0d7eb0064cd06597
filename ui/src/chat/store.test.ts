import { describe, expect, it } from "vitest";
import { ChatError } from "./chatApi";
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

function summary(id: string, lastAt: string | null): ConversationSummary {
  return { id, kind: "direct", title: id, detail: "", avatarUrl: null, otherUserId: "u2", memberCount: 2, preview: "", lastAt };
}

/** A promise the test settles by hand. */
function later<T>() {
  let resolve!: (v: T) => void, reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

type Handlers = Record<string, (e: { new: Record<string, unknown>; old: Record<string, unknown> }) => void>;

function setup(overrides: Partial<ChatBackend> = {}, events: ChatEvents = {}) {
  const handlers: Handlers = {};
  const api: ChatBackend = {
    conversations: async () => [summary("c1", "2026-12-15T10:00:00Z"), summary("c2", null)],
    thread: async () => [],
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
  const opener = (_name: string, setup: (channel: never) => unknown) => {
    const channel = {
      on(_kind: string, filter: { event: string; table: string }, handler: Handlers[string]) {
        handlers[`${filter.table}:${filter.event}`] = handler;
        return channel;
      },
    };
    setup(channel as never);
    return () => {};
  };
  const store = new ChatStore(api, me, opener as never, events);
  store.start();
  return { store, handlers };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("the chat store", () => {
  it("leaves one copy of a sent message whether the live insert comes first or last", async () => {
    for (const liveFirst of [true, false]) {
      const sent = later<ChatMessage>();
      const { store, handlers } = setup({ send: () => sent.promise });
      await settle();
      store.open("c1");
      await settle();
      const sending = store.send("hello");
      expect(store.current.messages.map((m) => m.pending)).toEqual([true]);
      const row = { id: "m1", conversation_id: "c1", created_at: "2026-12-15T11:00:00Z" };
      if (liveFirst) {
        handlers["messages:INSERT"]!({ new: row, old: {} });
        await settle();
      }
      sent.resolve(message("m1", "c1", "2026-12-15T11:00:00Z"));
      expect(await sending).toBe("");
      if (!liveFirst) {
        handlers["messages:INSERT"]!({ new: row, old: {} });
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

  it("drops a thread that arrives after another conversation was opened", async () => {
    const slow = later<ChatMessage[]>();
    const { store } = setup({ thread: (id) => (id === "c1" ? slow.promise : Promise.resolve([message("b", "c2", "2026-12-15T09:00:00Z")])) });
    store.open("c1");
    store.open("c2");
    await settle();
    slow.resolve([message("a", "c1", "2026-12-15T09:00:00Z")]);
    await settle();
    expect(store.current.messages.map((m) => m.id)).toEqual(["b"]);
  });

  it("keeps the newest preview and reloads the list for unknown conversations", async () => {
    let loads = 0;
    const { store, handlers } = setup({
      conversations: async () => (loads++, [summary("c1", "2026-12-15T10:00:00Z"), summary("c2", null)]),
    });
    await settle();
    handlers["messages:INSERT"]!({ new: { id: "n", conversation_id: "c2", created_at: "2026-12-15T12:00:00Z" }, old: {} });
    await settle();
    handlers["messages:UPDATE"]!({ new: { id: "o", conversation_id: "c2", created_at: "2026-12-15T11:00:00Z" }, old: {} });
    await settle();
    expect(store.current.conversations.map((c) => [c.id, c.preview])).toEqual([
      ["c2", "n"],
      ["c1", ""],
    ]);
    expect(loads).toBe(1);
    handlers["messages:INSERT"]!({ new: { id: "x", conversation_id: "c9", created_at: "2026-12-15T12:00:00Z" }, old: {} });
    await settle();
    expect(loads).toBe(2);
  });

  it("tells of others' live messages only, never of blocked people's, and of the user engaging with a chat", async () => {
    const arrived: string[] = [];
    const engaged: string[] = [];
    const { store, handlers } = setup({}, { arrived: (m) => arrived.push(m.id), engaged: (id) => engaged.push(id) });
    store.setBlocked(["u9"]);
    store.open("c1");
    await settle();
    for (const [id, sender] of [
      ["own", "u1"],
      ["blocked", "u9"],
      ["other", "u2"],
    ])
      handlers["messages:INSERT"]!({ new: { id, conversation_id: "c1", sender_id: sender, created_at: "2026-12-15T12:00:00Z" }, old: {} });
    await settle();
    expect(arrived).toEqual(["other"]);
    expect(store.current.messages.map((m) => m.id)).toEqual(["own", "other"]);
    store.typed();
    await store.send("hi");
    expect(engaged).toEqual(["c1", "c1", "c1"]);
  });

  it("works out the send state on open, on a change of the conversation and before each send", async () => {
    let state: SendState = "open";
    let sends = 0;
    const { store, handlers } = setup({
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
    handlers["conversations:UPDATE"]!({ new: { id: "c1" }, old: {} });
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
