import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, removeFakeBridge } from "../desktop/fake-bridge";
import { LocalChatFailure, desktopLocalChat, type LocalChatCore, type LocalChatSummary, type LocalMessage, type LocalPeer } from "../desktop/localChat";
import { LocalTypingSignal, deliveryText, fileNote } from "./rules";
import { DIRECTORY_SYNC_MS, LocalChatState, type KeyDirectory, type LocalChatDeps, type LocalChatUser } from "./state";

const ME = "u-ann";
const BEN = "u-ben";
const KEY = "a".repeat(64);

function message(over: Partial<LocalMessage>): LocalMessage {
  return {
    id: crypto.randomUUID(),
    chat: "room",
    senderId: BEN,
    senderName: "Ben Baker",
    body: "hello",
    sentAt: Date.now(),
    delivered: true,
    read: false,
    replyTo: null,
    file: null,
    pinned: false,
    ...over,
  };
}

/** A core that answers from memory and lets tests raise its events. */
function fakeCore(over: Partial<LocalChatCore> = {}) {
  const handlers = new Map<string, (payload: unknown) => void>();
  const core = {
    start: vi.fn(async () => KEY),
    stop: vi.fn(async () => {}),
    setIdle: vi.fn(async () => {}),
    setDirectory: vi.fn(async () => {}),
    peers: vi.fn(async () => [{ userId: BEN, name: "Ben Baker", idle: false }]),
    avatars: vi.fn(async () => ({})),
    chats: vi.fn(async () => []),
    messages: vi.fn(async () => [] as LocalMessage[]),
    stageFile: vi.fn(async () => {}),
    send: vi.fn(async (m: { chat: string; id: string; body: string }) => message({ id: m.id, chat: m.chat, senderId: ME, body: m.body })),
    file: vi.fn(async () => new ArrayBuffer(0)),
    saveFile: vi.fn(async () => true),
    typing: vi.fn(async () => {}),
    markRead: vi.fn(async () => {}),
    deleteMessages: vi.fn(async () => {}),
    setPinned: vi.fn(async () => {}),
    clear: vi.fn(async () => {}),
    autoDelete: vi.fn(async () => 24),
    setAutoDelete: vi.fn(async () => {}),
    listen: vi.fn((event: string, handler: (payload: unknown) => void) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    }),
    ...over,
  };
  return { core, emit: (event: string, payload: unknown) => handlers.get(event)?.(payload) };
}

function setUp({
  user = {},
  deps = {},
  core: over = {},
}: { user?: Partial<LocalChatUser>; deps?: Partial<LocalChatDeps>; core?: Partial<LocalChatCore> } = {}) {
  const { core, emit } = fakeCore(over);
  const directory: KeyDirectory & { publish: ReturnType<typeof vi.fn>; load: ReturnType<typeof vi.fn> } = {
    publish: vi.fn(async () => {}),
    load: vi.fn(async () => [{ userId: BEN, publicKey: "b".repeat(64), name: "Ben Baker", avatarUrl: null }]),
  };
  const notify = vi.fn();
  const quiet = new Set<string>();
  const state = new LocalChatState(
    { userId: ME, name: "Ann Archer", offline: false, avatarUrl: null, ...user },
    { core: core as unknown as LocalChatCore, available: true, directory, foreground: async () => true, notify, isQuiet: (c) => quiet.has(c), ...deps },
  );
  return { state, core, emit, directory, notify, quiet };
}

// Lets the fake core's answers and the state's follow-ups run.
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("starting and the directory", () => {
  it("offline, local chat starts with the directory it has and never syncs; back online it syncs at once", async () => {
    const { state, core, directory } = setUp({ user: { offline: true } });
    state.start();
    await settle();
    expect(core.start).toHaveBeenCalledWith(ME, "Ann Archer");
    expect(state.current.key).toBe(KEY);
    expect(state.current.peers).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(DIRECTORY_SYNC_MS * 2);
    expect(directory.publish).not.toHaveBeenCalled();
    expect(core.setDirectory).not.toHaveBeenCalled();

    state.setOffline(false);
    await settle();
    expect(directory.publish).toHaveBeenCalledWith(ME, KEY);
    expect(core.setDirectory).toHaveBeenCalledWith([{ userId: BEN, publicKey: "b".repeat(64), name: "Ben Baker", avatarUrl: null }]);
    state.stop();
  });

  it("online, syncs at once and every 15 minutes; a failure shows as the setup error until a sync succeeds", async () => {
    const { state, directory } = setUp();
    directory.load.mockRejectedValueOnce(new Error("permission denied for table local_chat_keys"));
    state.start();
    await settle();
    expect(state.current.setupError).toBe("permission denied for table local_chat_keys");
    await vi.advanceTimersByTimeAsync(DIRECTORY_SYNC_MS);
    expect(directory.publish).toHaveBeenCalledTimes(2);
    expect(state.current.setupError).toBeNull();
    state.stop();
  });

  it("a new name given while local chat starts reaches the core once it runs", async () => {
    let started = (_key: string) => {};
    const { state, core } = setUp({ core: { start: vi.fn(() => new Promise<string>((ok) => (started = ok))) } });
    state.start();
    state.setName("Ann A.");
    started(KEY);
    await settle();
    expect(vi.mocked(core.start).mock.calls.map(([, name]) => name)).toEqual(["Ann Archer", "Ann A."]);
    state.stop();
  });

  it("a failed start shows the core's sentence", async () => {
    const { state } = setUp({ core: { start: vi.fn(async () => Promise.reject(new LocalChatFailure("That account id is not valid.", true))) } });
    state.start();
    await settle();
    expect(state.current.key).toBeNull();
    expect(state.current.error).toBe("That account id is not valid.");
  });
});

describe("a new message", () => {
  const cases: Array<{ name: string; m: Partial<LocalMessage>; quiet?: boolean; looking?: boolean; counts: number; title: string | null }> = [
    { name: "in an unselected direct chat", m: { chat: BEN }, counts: 1, title: "Ben Baker (local)" },
    { name: "in the room, while looking at another chat", m: { chat: "room" }, looking: false, counts: 1, title: "Ben Baker (local network)" },
    { name: "in a quiet chat", m: { chat: BEN }, quiet: true, counts: 1, title: null },
    {
      name: "in a quiet chat, mentioning the user",
      m: { chat: BEN, body: "@Ann Archer look" },
      quiet: true,
      counts: 1,
      title: "Ben Baker mentioned you (local)",
    },
    { name: "from the user's own other computer", m: { chat: "room", senderId: ME, senderName: "Ann Archer" }, looking: false, counts: 0, title: null },
    { name: "in the chat the user is looking at", m: { chat: "room" }, looking: true, counts: 0, title: null },
  ];
  for (const c of cases) {
    it(`${c.name}: ${c.counts ? "counts" : "does not count"}, ${c.title ? "notifies" : "does not notify"}`, async () => {
      const { state, emit, notify, quiet } = setUp({ deps: { foreground: async () => c.looking ?? true } });
      if (c.quiet) quiet.add(BEN);
      state.start();
      state.setVisible(true);
      await settle();
      emit("local-chat-message", message(c.m));
      await settle();
      expect(state.unreadTotal()).toBe(c.counts);
      expect(notify.mock.calls.map(([n]) => n.title)).toEqual(c.title ? [c.title] : []);
      if (c.title) expect(notify.mock.calls[0]![0]).toMatchObject({ target: `local:${c.m.chat}` });
      state.stop();
    });
  }

  it("a file without text notifies with its name, and opening the chat clears its count", async () => {
    const { state, emit, notify } = setUp();
    state.start();
    await settle();
    emit("local-chat-message", message({ chat: BEN, body: "", file: { name: "plan.pdf", mime: "application/pdf", size: 10, state: "waiting" } }));
    await settle();
    expect(notify.mock.calls[0]![0].text).toBe("File: plan.pdf");
    expect(state.current.unread).toEqual({ [BEN]: 1 });
    state.select(BEN);
    expect(state.current.unread).toEqual({});
    state.stop();
  });
});

describe("a file on its way", () => {
  it("tells how much has come while it arrives, then that it is ready", async () => {
    const { state, emit } = setUp();
    state.start();
    await settle();
    state.select(BEN);
    const file = { name: "plan.pdf", mime: "application/pdf", size: 1_048_576, state: "waiting" as const };
    emit("local-chat-message", message({ id: "f1", chat: BEN, body: "", file }));
    await settle();
    const line = () => fileNote(state.current.messages[0]!.file!, state.current.arriving.f1, true);
    expect(line()).toBe(" · Arriving…");
    emit("local-chat-file", { id: "f1", state: "waiting", received: 786_432 });
    expect(line()).toBe(" · Arriving, 75%");
    emit("local-chat-file", { id: "f1", state: "ready" });
    expect([line(), state.current.arriving]).toEqual(["", {}]);
    expect(fileNote({ ...file }, undefined, false)).toBe(" · Arriving when they are on the network");
    state.stop();
  });
});

describe("typing", () => {
  it("shows for 6 seconds after the last signal", async () => {
    const { state, emit } = setUp();
    state.start();
    await settle();
    emit("local-chat-typing", { chat: "room", userId: BEN, typing: true });
    await vi.advanceTimersByTimeAsync(4000);
    emit("local-chat-typing", { chat: "room", userId: BEN, typing: true });
    await vi.advanceTimersByTimeAsync(5000);
    expect(Object.keys(state.current.typists.room ?? {})).toEqual([BEN]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(Object.keys(state.current.typists.room ?? {})).toEqual([]);
    state.stop();
  });

  it("ends at once when that person's message arrives", async () => {
    const { state, emit } = setUp();
    state.start();
    await settle();
    emit("local-chat-typing", { chat: "room", userId: BEN, typing: true });
    emit("local-chat-message", message({ chat: "room" }));
    expect(Object.keys(state.current.typists.room ?? {})).toEqual([]);
    state.stop();
  });

  it("a burst of signals shows at once and then only its latest state, and ends with that person's message", async () => {
    const { state, emit } = setUp();
    state.start();
    await settle();
    let renders = 0;
    state.subscribe(() => renders++);
    for (let i = 0; i < 1000; i++) emit("local-chat-typing", { chat: "room", userId: BEN, typing: i % 2 === 0 });
    expect(renders).toBe(1);
    expect(Object.keys(state.current.typists.room ?? {})).toEqual([BEN]);
    await vi.advanceTimersByTimeAsync(300);
    expect(renders).toBe(2);
    expect(Object.keys(state.current.typists.room ?? {})).toEqual([]);

    emit("local-chat-typing", { chat: "room", userId: BEN, typing: true });
    emit("local-chat-typing", { chat: "room", userId: BEN, typing: true });
    emit("local-chat-message", message({ chat: "room" }));
    await vi.advanceTimersByTimeAsync(300);
    expect(Object.keys(state.current.typists.room ?? {})).toEqual([]);
    state.stop();
  });

  it("goes out at most every 2.5 seconds per chat, and stops for the last chat when the text empties or the chat changes", () => {
    const sent: string[] = [];
    const signal = new LocalTypingSignal((chat, typing) => sent.push(`${chat}:${typing}`));
    signal.changed("room", true, 0);
    signal.changed("room", true, 2000);
    signal.changed("room", true, 2600);
    signal.changed(BEN, true, 2700);
    signal.changed(BEN, false, 2800);
    signal.changed(BEN, false, 2900);
    expect(sent).toEqual(["room:true", "room:true", "room:false", `${BEN}:true`, `${BEN}:false`]);
  });
});

describe("sending", () => {
  const file = (size: number) => ({ bytes: async () => new ArrayBuffer(0), name: "big.bin", type: "application/octet-stream", size });

  it("a file of 25 MB goes to the core; one byte more is refused without a core call", async () => {
    const { state, core } = setUp();
    state.start();
    await settle();
    await expect(state.send("", null, file(26214401))).resolves.toBe("Files can be up to 25 MB.");
    expect(core.stageFile).not.toHaveBeenCalled();
    expect(core.send).not.toHaveBeenCalled();
    await expect(state.send("", null, file(26214400))).resolves.toBeNull();
    const [id] = vi.mocked(core.stageFile).mock.calls[0]!;
    expect(core.send).toHaveBeenCalledWith({ chat: "room", id, body: "", replyTo: null, file: { name: "big.bin", mime: "application/octet-stream" } });
    expect(state.current.messages.map((m) => m.id)).toEqual([id]);
    state.stop();
  });

  it("a delivery that comes before the send answers shows on the message", async () => {
    // Through the program's bridge: the event and the command's answer come by different ways.
    let answer = () => {};
    const bridge = installFakeBridge((cmd, args) => {
      if (cmd === "local_chat_start") return KEY;
      if (cmd === "local_chat_messages" || cmd === "local_chat_peers" || cmd === "local_chat_chats") return [];
      if (cmd === "local_chat_auto_delete") return 24;
      if (cmd !== "local_chat_send") return null;
      const { id, chat, body } = args as { id: string; chat: string; body: string };
      return new Promise((ok) => (answer = () => ok(message({ id, chat, body, senderId: ME, delivered: false }))));
    });
    try {
      const { state } = setUp({ core: desktopLocalChat });
      state.start();
      state.select(BEN);
      await settle();
      const sending = state.send("hi", null, null);
      const [, args] = await vi.waitFor(() => {
        const sent = bridge.invoke.mock.calls.find(([cmd]) => cmd === "local_chat_send");
        if (!sent) throw new Error("not sent yet");
        return sent;
      });
      bridge.emit("local-chat-delivered", (args as { id: string }).id);
      answer();
      await sending;
      expect(state.current.messages.map((m) => deliveryText(m, ME))).toEqual(["Delivered"]);
      state.stop();
    } finally {
      removeFakeBridge();
    }
  });

  it("shows the core's refusal of a message", async () => {
    const { state } = setUp({ core: { send: vi.fn(async () => Promise.reject(new LocalChatFailure("Messages can be up to 4000 characters.", true))) } });
    state.start();
    await settle();
    await expect(state.send("x".repeat(4001), null, null)).resolves.toBe("Messages can be up to 4000 characters.");
    state.stop();
  });
});

describe("what changes while the chat's messages are read", () => {
  const mine = message({ id: "mine", chat: BEN, senderId: ME, senderName: "Ann Archer", sentAt: 1000, delivered: false });
  const theirs = message({ id: "theirs", chat: BEN, sentAt: 1500, body: "", file: { name: "a.pdf", mime: "application/pdf", size: 3, state: "waiting" } });
  const cases: Array<{ what: string; event: string; payload: unknown; shown: (m: readonly LocalMessage[]) => unknown; expected: unknown }> = [
    {
      what: "a message that arrives",
      event: "local-chat-message",
      payload: message({ id: "live", chat: BEN, sentAt: 2000 }),
      shown: (ms) => ms.map((m) => m.id),
      expected: ["mine", "theirs", "live"],
    },
    { what: "a delivery", event: "local-chat-delivered", payload: "mine", shown: (ms) => ms[0]!.delivered, expected: true },
    { what: "a read mark", event: "local-chat-read", payload: { chat: BEN, upTo: 1200 }, shown: (ms) => ms[0]!.read, expected: true },
    { what: "a file that arrived", event: "local-chat-file", payload: { id: "theirs", state: "ready" }, shown: (ms) => ms[1]!.file?.state, expected: "ready" },
    { what: "an expiry", event: "local-chat-expired", payload: ["mine"], shown: (ms) => ms.map((m) => m.id), expected: ["theirs"] },
  ];
  it.each(cases)("$what stays when the read answers", async ({ event, payload, shown, expected }) => {
    let answer = (_list: LocalMessage[]) => {};
    const { state, emit } = setUp({ core: { messages: vi.fn(() => new Promise<LocalMessage[]>((ok) => (answer = ok))) } });
    state.start();
    await settle();
    state.select(BEN);
    emit(event, payload);
    answer([mine, theirs]);
    await settle();
    expect(shown(state.current.messages)).toEqual(expected);
    state.stop();
  });

  it("a clear keeps what arrived while it was on its way, and a read asked for before it is not shown", async () => {
    const reads: Array<(list: LocalMessage[]) => void> = [];
    let cleared = () => {};
    const { state, emit } = setUp({
      core: {
        messages: vi.fn(() => new Promise<LocalMessage[]>((ok) => reads.push(ok))),
        clear: vi.fn(() => new Promise<void>((ok) => (cleared = ok))),
      },
    });
    state.start();
    await settle();
    state.select(BEN);
    const clearing = state.clear();
    const live = message({ id: "live", chat: BEN, sentAt: 2000 });
    emit("local-chat-message", live);
    cleared();
    await clearing;
    reads[1]!([mine, theirs]);
    reads[2]!([live]);
    await settle();
    expect(state.current.messages.map((m) => m.id)).toEqual(["live"]);
    state.stop();
  });

  it("a deletion is not undone by a read asked for before it", async () => {
    let answer = (_list: LocalMessage[]) => {};
    const { state } = setUp({ core: { messages: vi.fn(() => new Promise<LocalMessage[]>((ok) => (answer = ok))) } });
    state.start();
    await settle();
    state.select(BEN);
    await state.deleteMessages(["mine"]);
    answer([mine, theirs]);
    await settle();
    expect(state.current.messages.map((m) => m.id)).toEqual(["theirs"]);
    state.stop();
  });
});

describe("changes that put things back", () => {
  it("drops the messages of a chat that is no longer selected", async () => {
    const answers = new Map<string, (list: LocalMessage[]) => void>();
    const { state } = setUp({ core: { messages: vi.fn((chat: string) => new Promise<LocalMessage[]>((ok) => answers.set(chat, ok))) } });
    state.start();
    await settle();
    state.select(BEN);
    answers.get(BEN)!([message({ chat: BEN, body: "direct" })]);
    answers.get("room")!([message({ body: "room" })]);
    await settle();
    expect(state.current.messages.map((m) => m.body)).toEqual(["direct"]);
    state.stop();
  });

  it("a pin the core refuses is undone, with the core's sentence", async () => {
    const stored = message({ body: "keep this" });
    const { state } = setUp({
      core: {
        messages: vi.fn(async () => [stored]),
        setPinned: vi.fn(async () => Promise.reject(new LocalChatFailure("That message is no longer on this computer.", true))),
      },
    });
    state.start();
    await settle();
    const pinning = state.togglePin(stored.id);
    expect(state.current.messages[0]!.pinned).toBe(true);
    await pinning;
    expect(state.current.messages[0]!.pinned).toBe(false);
    expect(state.current.error).toBe("That message is no longer on this computer.");
    state.stop();
  });

  it("an auto-delete time chosen while the chat's time is read is not undone by the read", async () => {
    let answer = (_hours: number) => {};
    const { state } = setUp({ core: { autoDelete: vi.fn(() => new Promise<number>((ok) => (answer = ok))) } });
    state.start();
    await settle();
    await state.setAutoDelete(1);
    answer(24);
    await settle();
    expect(state.current.autoDelete).toBe(1);
    state.stop();
  });

  it("the peer list of an event is not overwritten by an older read", async () => {
    let answer = (_peers: LocalPeer[]) => {};
    const { state, emit } = setUp({ core: { peers: vi.fn(() => new Promise<LocalPeer[]>((ok) => (answer = ok))) } });
    state.start();
    await settle();
    const both = [
      { userId: BEN, name: "Ben Baker", idle: false },
      { userId: "u-cy", name: "Cy", idle: false },
    ];
    emit("local-chat-peers", both);
    answer([both[0]!]);
    await settle();
    expect(state.current.peers).toEqual(both);
    state.stop();
  });

  it("a burst of messages reads the chat list once more after the read under way, not once each", async () => {
    const answers: Array<() => void> = [];
    const { state, core, emit } = setUp({ core: { chats: vi.fn(() => new Promise<LocalChatSummary[]>((ok) => answers.push(() => ok([])))) } });
    state.start();
    await settle();
    for (let i = 0; i < 50; i++) emit("local-chat-message", message({ chat: BEN }));
    await settle();
    expect(core.chats).toHaveBeenCalledTimes(1);
    answers.shift()!();
    await settle();
    expect(core.chats).toHaveBeenCalledTimes(2);
    answers.shift()!();
    await settle();
    expect(core.chats).toHaveBeenCalledTimes(2);
    state.stop();
  });

  it("an auto-delete time the core refuses goes back to the one before", async () => {
    const { state } = setUp({ core: { setAutoDelete: vi.fn(async () => Promise.reject(new LocalChatFailure("", false))) } });
    state.start();
    await settle();
    expect(state.current.autoDelete).toBe(24);
    await state.setAutoDelete(1);
    expect(state.current.autoDelete).toBe(24);
    expect(state.current.error).toBe("Could not change the auto-delete time.");
    state.stop();
  });

  it("a read mark from the other person marks the user's messages up to it read", async () => {
    const early = message({ chat: BEN, senderId: ME, sentAt: 1000, delivered: false });
    const late = message({ chat: BEN, senderId: ME, sentAt: 3000, delivered: false });
    const { state, emit } = setUp({ core: { messages: vi.fn(async () => [early, late]) } });
    state.start();
    state.select(BEN);
    await settle();
    emit("local-chat-read", { chat: BEN, upTo: 2000 });
    expect(state.current.messages.map((m) => [m.delivered, m.read])).toEqual([
      [true, true],
      [false, false],
    ]);
    state.stop();
  });
});
