// The signed-in user's local chat: starts and stops the core's local chat,
// keeps the directory of colleagues' keys filled from the backend, follows
// the core's events, counts unread messages and raises notifications, and
// carries out what the screen asks. One instance lives for the whole
// signed-in life of the interface; the screens only read it and call it.
import {
  listOf,
  localChatFailureText,
  localMessageFrom,
  localPeerFrom,
  type LocalChatCore,
  type LocalChatSummary,
  type LocalDirectoryEntry,
  type LocalMessage,
  type LocalPeer,
} from "../desktop/localChat";
import type { Unsubscribe } from "../desktop/types";
import { LiveCollection } from "../live/collection";
import { Reread } from "../live/reread";
import { KeyedThrottle } from "../live/throttle";
import {
  FILE_TOO_LARGE,
  LocalTypingSignal,
  ROOM,
  chatName,
  fileTooLarge,
  localArrival,
  withTypingSignal,
  withoutExpiredTypists,
  withoutTypist,
  type LocalNotice,
  type Typists,
} from "./rules";

export const DIRECTORY_SYNC_MS = 900_000;
export const TYPING_SWEEP_MS = 1000;
/** How often, at most, someone's typing in a chat, and the peer list, change the view. */
export const SIGNAL_MS = 250;

export const COULD_NOT_START = "Local chat could not start.";
export const COULD_NOT_SET_UP = "Could not set up Local chat on the server.";

/** The signed-in user as local chat knows them. */
export interface LocalChatUser {
  userId: string;
  /** The profile's display name, else the e-mail address, else empty. */
  name: string;
  /** Working without the backend: no directory sync. */
  offline: boolean;
  avatarUrl: string | null;
}

/** The backend's table of published keys. */
export interface KeyDirectory {
  /** Adds the user's key, leaving an existing row as it is. */
  publish(userId: string, publicKey: string): Promise<void>;
  /** Every published key with its owner's name and picture. */
  load(): Promise<LocalDirectoryEntry[]>;
}

export interface LocalChatDeps {
  core: LocalChatCore;
  /** Whether the interface runs inside the desktop program. */
  available: boolean;
  /** Null when this copy has no backend. */
  directory: KeyDirectory | null;
  /** Whether the window is focused and visible. */
  foreground: () => Promise<boolean>;
  notify: (notice: LocalNotice) => void;
  /** Whether notifications of a local chat are off. */
  isQuiet: (chat: string) => boolean;
  now?: () => number;
}

/** A file chosen to go with the next message. */
export interface OutgoingFile {
  bytes: () => Promise<ArrayBuffer>;
  /** The file's own name, or empty for a pasted image. */
  name: string;
  type: string;
  size: number;
}

export type ImageState = { url: string } | "failed";

export interface LocalChatView {
  available: boolean;
  /** The own public key while running, else null. */
  key: string | null;
  error: string | null;
  setupError: string | null;
  peers: readonly LocalPeer[];
  chats: readonly LocalChatSummary[];
  selected: string;
  messages: readonly LocalMessage[];
  /** Whether the selected chat's messages are being read. */
  loading: boolean;
  unread: Readonly<Record<string, number>>;
  typists: Typists;
  avatars: Readonly<Record<string, string>>;
  /** The selected chat's auto-delete hours; null while loading. */
  autoDelete: number | null;
  visible: boolean;
  /** Loaded images by message id. */
  images: Readonly<Record<string, ImageState>>;
  /** How many bytes of each file on its way have come, by message id, as the core last said. */
  arriving: Readonly<Record<string, number>>;
}

const drafts = new Map<string, string>();

/** The store's order: by the sender's time, then by id. */
const oldestFirst = (a: LocalMessage, b: LocalMessage) => a.sentAt - b.sentAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

type MessageChange = (m: LocalMessage) => LocalMessage;

/**
 * Live changes to messages (a delivery, a read mark, a file that arrived)
 * that may concern messages the view does not hold yet because a read or a
 * send that brings them is on its way: each answer gets the changes that
 * came after it was asked for. Kept only while something is on its way.
 */
class ChangesOnTheWay {
  private stamp = 0;
  private changes: Array<{ stamp: number; change: MessageChange }> = [];
  /** Each read or send on its way, with the stamp of the moment it was asked for. */
  private readonly waiting = new Map<number, number>();
  private asked = 0;

  /** A read or send is asked for; hand the token to `answered`. */
  ask(): number {
    this.waiting.set(++this.asked, this.stamp);
    return this.asked;
  }

  /** A live change; `change` returns the message itself when it does not concern it. */
  add(change: MessageChange): void {
    if (this.waiting.size > 0) this.changes.push({ stamp: ++this.stamp, change });
  }

  /** The rows that answered `token` (none when it failed), with the changes that came after it was asked for. */
  answered(token: number, rows: readonly LocalMessage[]): LocalMessage[] {
    const since = this.waiting.get(token) ?? this.stamp;
    this.waiting.delete(token);
    const later = this.changes.filter((c) => c.stamp > since).map((c) => c.change);
    const oldest = Math.min(...this.waiting.values());
    this.changes = this.changes.filter((c) => c.stamp > oldest);
    return rows.map((row) => later.reduce((m, change) => change(m), row));
  }

  clear(): void {
    this.changes = [];
    this.waiting.clear();
  }
}

function initialView(available: boolean): LocalChatView {
  return {
    available,
    key: null,
    error: null,
    setupError: null,
    peers: [],
    chats: [],
    selected: ROOM,
    messages: [],
    loading: false,
    unread: {},
    typists: {},
    avatars: {},
    autoDelete: null,
    visible: false,
    images: {},
    arriving: {},
  };
}

const typistKey = (chat: string, userId: string) => `${chat}\n${userId}`;

export class LocalChatState {
  private state: LocalChatView;
  private readonly listeners = new Set<() => void>();
  private readonly now: () => number;
  private user: LocalChatUser;
  private idle = false;
  private alive = false;
  /** Grows with every start and stop, so that late answers of an earlier run are dropped. */
  private run = 0;
  /** The selected chat's messages, loads and live events merged by id. */
  private readonly messages = new LiveCollection<LocalMessage>(oldestFirst);
  private readonly onTheWay = new ChangesOnTheWay();
  private messagesLoad = 0;
  private autoDeleteLoad = 0;
  private avatarsLoad = 0;
  /** Counts the peer lists the events brought, so that a read asked for before one is dropped. */
  private peersHeard = 0;
  /** The name the core was last given, or null before the start. */
  private coreName: string | null = null;
  private chatsReader: Reread | null = null;
  private readonly typingIn: KeyedThrottle<{ chat: string; userId: string; typing: boolean }>;
  private readonly peersIn: KeyedThrottle<LocalPeer[]>;
  private unsubscribe: Unsubscribe[] = [];
  private sweep: ReturnType<typeof setInterval> | null = null;
  private syncTimer: ReturnType<typeof setInterval> | null = null;
  private readonly imagesAsked = new Set<string>();
  private readonly typingSignal: LocalTypingSignal;

  constructor(
    user: LocalChatUser,
    private readonly deps: LocalChatDeps,
  ) {
    this.user = user;
    this.now = deps.now ?? Date.now;
    this.state = initialView(deps.available);
    this.typingSignal = new LocalTypingSignal((chat, typing) => void this.deps.core.typing(chat, typing).catch(() => undefined));
    this.typingIn = new KeyedThrottle(SIGNAL_MS, (_, t) => this.set({ typists: withTypingSignal(this.state.typists, t.chat, t.userId, t.typing, this.now()) }));
    this.peersIn = new KeyedThrottle(SIGNAL_MS, (_, peers) => this.set({ peers }));
  }

  get current(): LocalChatView {
    return this.state;
  }

  get me(): string {
    return this.user.userId;
  }

  get ownName(): string {
    return this.user.name;
  }

  get ownAvatar(): string | null {
    return this.user.avatarUrl;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Starts local chat for the user, when the program can run it. */
  start(): void {
    if (this.alive || !this.deps.available) return;
    this.alive = true;
    const run = ++this.run;
    const on = <T>(event: Parameters<LocalChatCore["listen"]>[0], handle: (payload: unknown) => T) =>
      this.unsubscribe.push(this.deps.core.listen(event, (payload) => this.running(run) && void handle(payload)));
    on("local-chat-message", (p) => this.onMessage(p));
    on("local-chat-delivered", (p) => typeof p === "string" && this.changeMessages((m) => (m.id === p && !m.delivered ? { ...m, delivered: true } : m)));
    on("local-chat-peers", (p) => {
      this.peersHeard++;
      this.peersIn.push("peers", listOf(p, localPeerFrom));
    });
    on("local-chat-typing", (p) => this.onTyping(p));
    on("local-chat-read", (p) => this.onRead(p));
    on("local-chat-file", (p) => this.onFile(p));
    on("local-chat-expired", (p) => this.onExpired(p));
    this.sweep = setInterval(() => {
      const typists = withoutExpiredTypists(this.state.typists, this.now());
      if (typists !== this.state.typists) this.set({ typists });
    }, TYPING_SWEEP_MS);
    this.chatsReader = new Reread(() => this.readChats(run));
    this.set({ error: null });
    this.coreName = this.user.name;
    void this.deps.core.start(this.user.userId, this.user.name).then(
      (key) => {
        if (run !== this.run) return;
        this.set({ key });
        // A name given while the core started reaches it now.
        if (this.user.name !== this.coreName) this.rename();
        void this.deps.core.setIdle(this.idle).catch(() => undefined);
        this.reloadPeers();
        this.reloadChats();
        this.reloadAvatars();
        this.loadSelected();
        this.followDirectory();
      },
      (error: unknown) => run === this.run && this.set({ error: localChatFailureText(error, COULD_NOT_START) }),
    );
  }

  /** Forgets everything and stops the core's local chat. */
  stop(): void {
    if (!this.alive) return;
    this.alive = false;
    this.run++;
    for (const off of this.unsubscribe.splice(0)) off();
    if (this.sweep) clearInterval(this.sweep);
    this.stopDirectory();
    this.chatsReader?.stop();
    this.chatsReader = null;
    this.typingIn.clear();
    this.peersIn.clear();
    this.coreName = null;
    this.releaseImages(Object.keys(this.state.images));
    this.imagesAsked.clear();
    this.messages.clear();
    this.onTheWay.clear();
    this.state = { ...initialView(this.deps.available), visible: this.state.visible };
    this.changed();
    void this.deps.core.stop().catch(() => undefined);
  }

  /** A new display name: the core renames while running. */
  setName(name: string): void {
    if (name === this.user.name) return;
    this.user = { ...this.user, name };
    if (this.state.key) this.rename();
  }

  /** Gives the core the current name; for the running account it only renames. */
  private rename(): void {
    this.coreName = this.user.name;
    void this.deps.core.start(this.user.userId, this.user.name).catch(() => undefined);
  }

  setAvatar(avatarUrl: string | null): void {
    this.user = { ...this.user, avatarUrl };
  }

  /** Working with or without the backend; the directory sync follows. */
  setOffline(offline: boolean): void {
    if (offline === this.user.offline) return;
    this.user = { ...this.user, offline };
    if (this.state.key) this.followDirectory();
  }

  /** The user's activity turned idle or back. */
  setIdle(idle: boolean): void {
    if (idle === this.idle) return;
    this.idle = idle;
    if (this.state.key) void this.deps.core.setIdle(idle).catch(() => undefined);
  }

  select(chat: string): void {
    const { [chat]: _, ...unread } = this.state.unread;
    if (chat === this.state.selected) return this.set({ unread });
    this.messages.clear();
    this.set({ selected: chat, messages: this.messages.list, autoDelete: null, error: null, unread });
    this.loadSelected();
  }

  /** Whether the conversation pane is on screen. */
  setVisible(visible: boolean): void {
    if (visible === this.state.visible) return;
    const { [this.state.selected]: _, ...unread } = this.state.unread;
    this.set(visible ? { visible, unread } : { visible });
  }

  /** The user looks at the pane again: the selected chat's messages are seen. */
  seen(): void {
    if (!this.state.visible || !this.state.unread[this.state.selected]) return;
    const { [this.state.selected]: _, ...unread } = this.state.unread;
    this.set({ unread });
  }

  unreadTotal(): number {
    return Object.values(this.state.unread).reduce((sum, n) => sum + n, 0);
  }

  nameOf(chat: string): string {
    return chatName(chat, this.state.peers, this.state.chats);
  }

  draft(chat: string): string {
    return drafts.get(`${this.user.userId}\n${chat}`) ?? "";
  }

  setDraft(chat: string, text: string): void {
    const key = `${this.user.userId}\n${chat}`;
    if (text) drafts.set(key, text);
    else drafts.delete(key);
  }

  /** The composer's text changed in the selected chat. */
  typed(hasText: boolean): void {
    if (this.state.key) this.typingSignal.changed(this.state.selected, hasText, this.now());
  }

  /** Marks the selected direct chat read up to the other person's newest message. */
  markRead(): void {
    const chat = this.state.selected;
    if (!this.state.key || chat === ROOM || !this.state.messages.some((m) => m.senderId === chat)) return;
    void this.deps.core.markRead(chat).catch(() => undefined);
  }

  /**
   * Sends a message to the selected chat. Resolves with null once sent, or
   * the sentence to show in the composer.
   */
  async send(body: string, replyTo: string | null, file: OutgoingFile | null): Promise<string | null> {
    const chat = this.state.selected;
    const run = this.run;
    const id = crypto.randomUUID();
    if (file) {
      if (fileTooLarge(file.size)) return FILE_TOO_LARGE;
      try {
        await this.deps.core.stageFile(id, await file.bytes());
      } catch (error) {
        return localChatFailureText(error, "Could not add that file.");
      }
    }
    let stored: LocalMessage;
    // Its delivery may come before the core's answer.
    const token = this.onTheWay.ask();
    try {
      stored = await this.deps.core.send({
        chat,
        id,
        body: body.trim(),
        replyTo,
        file: file ? { name: file.name || "Pasted image", mime: file.type } : null,
      });
    } catch (error) {
      this.onTheWay.answered(token, []);
      return localChatFailureText(error, "Could not send that message.");
    }
    if (run !== this.run) return null;
    stored = this.onTheWay.answered(token, [stored])[0]!;
    this.typingSignal.changed(chat, false, this.now());
    if (this.state.selected === chat && !this.messages.has(stored.id)) {
      this.messages.put(stored);
      this.showMessages();
    }
    this.reloadChats();
    return null;
  }

  /** Deletes messages from this computer; rejects with the sentence to show. */
  async deleteMessages(ids: string[]): Promise<void> {
    try {
      await this.deps.core.deleteMessages(ids);
    } catch (error) {
      throw new Error(localChatFailureText(error, ids.length === 1 ? "Could not delete that message." : "Could not delete those messages."), { cause: error });
    }
    this.removeMessages(ids);
    this.reloadChats();
  }

  /** Deletes every message of the selected chat from this computer. */
  async clear(): Promise<void> {
    const chat = this.state.selected;
    // What came after the clear stays.
    const cleared = this.messages.list.map((m) => m.id);
    try {
      await this.deps.core.clear(chat);
    } catch (error) {
      throw new Error(localChatFailureText(error, "Could not clear this chat."), { cause: error });
    }
    if (this.state.selected === chat) {
      this.removeMessages(cleared);
      // A read asked for before the clear would bring back what it cleared.
      if (this.state.loading) this.loadSelected();
    }
    this.reloadChats();
  }

  /** Pins or unpins at once, and puts it back when the core refuses. */
  async togglePin(id: string): Promise<void> {
    const message = this.messages.get(id);
    if (!message) return;
    const pinned = !message.pinned;
    const put = (to: boolean) => {
      if (this.messages.update(id, (m) => ({ ...m, pinned: to }))) this.showMessages();
    };
    this.set({ error: null });
    put(pinned);
    try {
      await this.deps.core.setPinned(id, pinned);
    } catch (error) {
      put(!pinned);
      this.set({ error: localChatFailureText(error, pinned ? "Could not pin that message." : "Could not unpin that message.") });
    }
  }

  /** Sets the selected chat's auto-delete time at once, and puts it back when the core refuses. */
  async setAutoDelete(hours: number): Promise<void> {
    const chat = this.state.selected;
    const before = this.state.autoDelete;
    // The user's choice is newer than any read of it on its way.
    this.autoDeleteLoad++;
    this.set({ autoDelete: hours, error: null });
    try {
      await this.deps.core.setAutoDelete(chat, hours);
    } catch (error) {
      if (this.state.selected !== chat) return;
      this.set({ autoDelete: before, error: localChatFailureText(error, "Could not change the auto-delete time.") });
      // The read it overtook was dropped: read the time again.
      if (before === null) this.loadAutoDelete();
    }
  }

  /** Loads a ready image once per message. */
  loadImage(id: string, mime: string): void {
    if (this.imagesAsked.has(id)) return;
    this.imagesAsked.add(id);
    const run = this.run;
    void this.deps.core.file(id).then(
      (bytes) => {
        if (run !== this.run) return;
        const url = URL.createObjectURL(new Blob([bytes], { type: mime }));
        this.set({ images: { ...this.state.images, [id]: { url } } });
      },
      () => run === this.run && this.set({ images: { ...this.state.images, [id]: "failed" } }),
    );
  }

  /** Asks where to save a message's file; resolves with whether it was saved, rejects with the sentence to show. */
  async saveFile(id: string): Promise<boolean> {
    try {
      return await this.deps.core.saveFile(id);
    } catch (error) {
      throw new Error(localChatFailureText(error, "Could not save the file."), { cause: error });
    }
  }

  showError(error: string | null): void {
    this.set({ error });
  }

  // Events

  private async onMessage(payload: unknown): Promise<void> {
    const m = localMessageFrom(payload);
    if (!m) return;
    const run = this.run;
    if (m.chat === this.state.selected && !this.messages.has(m.id)) this.messages.put(m);
    // Their message ends their typing, and any of their typing signals held back.
    this.typingIn.forget(typistKey(m.chat, m.senderId));
    this.set({ messages: this.messages.list, typists: withoutTypist(this.state.typists, m.chat, m.senderId) });
    this.reloadChats();
    if (m.senderId === this.user.userId) return;
    const foreground = await this.deps.foreground();
    if (run !== this.run) return;
    const now = this.state;
    const names = [...now.peers.map((p) => p.name), ...now.chats.map((c) => c.name), m.senderName];
    const { counts, notice } = localArrival(m, {
      me: this.user.userId,
      looking: foreground && now.visible && now.selected === m.chat,
      quiet: this.deps.isQuiet(m.chat),
      names,
      ownName: this.user.name,
      avatarUrl: now.avatars[m.senderId] ?? null,
    });
    if (counts) this.set({ unread: { ...now.unread, [m.chat]: (now.unread[m.chat] ?? 0) + 1 } });
    if (notice) this.deps.notify(notice);
  }

  private onTyping(payload: unknown): void {
    const p = payload as { chat?: unknown; userId?: unknown; typing?: unknown } | null;
    if (typeof p?.chat !== "string" || typeof p.userId !== "string") return;
    this.typingIn.push(typistKey(p.chat, p.userId), { chat: p.chat, userId: p.userId, typing: p.typing === true });
  }

  private onRead(payload: unknown): void {
    const p = payload as { chat?: unknown; upTo?: unknown } | null;
    if (typeof p?.chat !== "string" || typeof p.upTo !== "number") return;
    const { chat, upTo } = p as { chat: string; upTo: number };
    this.changeMessages((m) => (m.chat === chat && m.senderId === this.user.userId && m.sentAt <= upTo && !m.read ? { ...m, delivered: true, read: true } : m));
  }

  private onFile(payload: unknown): void {
    const p = payload as { id?: unknown; state?: unknown; received?: unknown } | null;
    if (typeof p?.id !== "string") return;
    const id = p.id;
    if (p.state === "waiting" && typeof p.received === "number") {
      this.set({ arriving: { ...this.state.arriving, [id]: p.received } });
      return;
    }
    if (p.state !== "ready" && p.state !== "missing") return;
    const state = p.state;
    if (id in this.state.arriving) {
      const { [id]: _, ...arriving } = this.state.arriving;
      this.set({ arriving });
    }
    this.changeMessages((m) => (m.id === id && m.file && m.file.state !== state ? { ...m, file: { ...m.file, state } } : m));
  }

  private onExpired(payload: unknown): void {
    const ids = Array.isArray(payload) ? payload.filter((id): id is string => typeof id === "string") : [];
    if (ids.length === 0) return;
    this.removeMessages(ids);
    this.reloadChats();
  }

  // Loads

  private loadSelected(): void {
    if (!this.state.key) return;
    const chat = this.state.selected;
    const run = this.run;
    const load = ++this.messagesLoad;
    const asked = this.messages.mark();
    const token = this.onTheWay.ask();
    this.set({ loading: true });
    // Only the answer of the newest read counts: another chat's, or one
    // asked for before a clear, is dropped.
    const current = () => load === this.messagesLoad && run === this.run;
    void this.deps.core.messages(chat).then(
      (rows) => {
        const answered = this.onTheWay.answered(token, rows);
        if (!current()) return;
        this.messages.load(asked, answered);
        this.showMessages({ loading: false });
      },
      () => {
        this.onTheWay.answered(token, []);
        if (current()) this.set({ loading: false, error: "Could not load messages." });
      },
    );
    this.loadAutoDelete();
  }

  private loadAutoDelete(): void {
    const load = ++this.autoDeleteLoad;
    this.quietly(this.deps.core.autoDelete(this.state.selected), (autoDelete) => load === this.autoDeleteLoad && this.set({ autoDelete }));
  }

  private reloadPeers(): void {
    const heard = this.peersHeard;
    this.quietly(this.deps.core.peers(), (peers) => {
      // A list an event brought after this read was asked for is newer.
      if (heard !== this.peersHeard) return;
      this.peersIn.forget("peers");
      this.set({ peers });
    });
  }

  /** Reads the chat list, one read at a time: a burst of asks makes one more read. */
  private reloadChats(): void {
    this.chatsReader?.request();
  }

  private async readChats(run: number): Promise<void> {
    let chats: LocalChatSummary[];
    try {
      chats = await this.deps.core.chats();
    } catch {
      return; // silently; the next change reads it again
    }
    if (run === this.run) this.set({ chats });
  }

  private reloadAvatars(): void {
    const load = ++this.avatarsLoad;
    this.quietly(this.deps.core.avatars(), (avatars) => load === this.avatarsLoad && this.set({ avatars }));
  }

  /** Applies a load's result unless local chat stopped meanwhile; failures are silent. */
  private quietly<T>(work: Promise<T>, apply: (value: T) => void): void {
    const run = this.run;
    void work.then(
      (value) => run === this.run && apply(value),
      () => undefined,
    );
  }

  // Directory

  /** Syncs at once and every 15 minutes while running with the backend; stops otherwise. */
  private followDirectory(): void {
    this.stopDirectory();
    if (!this.state.key || this.user.offline || !this.deps.directory) return;
    void this.syncDirectory();
    this.syncTimer = setInterval(() => void this.syncDirectory(), DIRECTORY_SYNC_MS);
  }

  private stopDirectory(): void {
    if (this.syncTimer) clearInterval(this.syncTimer);
    this.syncTimer = null;
  }

  private async syncDirectory(): Promise<void> {
    const directory = this.deps.directory;
    const key = this.state.key;
    const run = this.run;
    if (!directory || !key) return;
    try {
      await directory.publish(this.user.userId, key);
      const entries = await directory.load();
      if (run !== this.run) return;
      await this.deps.core.setDirectory(entries);
    } catch (error) {
      if (run === this.run) this.set({ setupError: error instanceof Error && error.message ? error.message : COULD_NOT_SET_UP });
      return;
    }
    if (run !== this.run) return;
    this.set({ setupError: null });
    this.reloadAvatars();
  }

  // Changes

  /**
   * A live change of messages: applied to those held, and kept for the reads
   * and sends on their way, whose answers may bring others it concerns.
   * `change` returns the message itself when it does not concern it.
   */
  private changeMessages(change: MessageChange): void {
    this.onTheWay.add(change);
    let changed = false;
    for (const m of this.messages.list) {
      const next = change(m);
      if (next === m) continue;
      this.messages.put(next);
      changed = true;
    }
    if (changed) this.showMessages();
  }

  /** Removes messages, held or not: a read on its way does not bring them back. */
  private removeMessages(ids: string[]): void {
    this.releaseImages(ids);
    const held = ids.some((id) => this.messages.has(id));
    for (const id of ids) this.messages.remove(id);
    if (held) this.showMessages();
  }

  private showMessages(change: Partial<LocalChatView> = {}): void {
    this.set({ messages: this.messages.list, ...change });
  }

  private releaseImages(ids: string[]): void {
    const images = { ...this.state.images };
    let changed = false;
    for (const id of ids) {
      const image = images[id];
      if (image === undefined) continue;
      if (image !== "failed") URL.revokeObjectURL(image.url);
      delete images[id];
      this.imagesAsked.delete(id);
      changed = true;
    }
    if (changed) this.set({ images });
  }

  private running(run: number): boolean {
    return this.alive && run === this.run;
  }

  private set(change: Partial<LocalChatView>): void {
    this.state = { ...this.state, ...change };
    this.changed();
  }

  private changed(): void {
    for (const listener of this.listeners) listener();
  }
}
