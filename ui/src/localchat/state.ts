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
}

const drafts = new Map<string, string>();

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
  };
}

export class LocalChatState {
  private state: LocalChatView;
  private readonly listeners = new Set<() => void>();
  private readonly now: () => number;
  private user: LocalChatUser;
  private idle = false;
  private alive = false;
  /** Grows with every start and stop, so that late answers of an earlier run are dropped. */
  private run = 0;
  private messagesLoad = 0;
  private autoDeleteLoad = 0;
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
    on("local-chat-delivered", (p) => typeof p === "string" && this.patchMessages((m) => (m.id === p ? { ...m, delivered: true } : m)));
    on("local-chat-peers", (p) => this.set({ peers: listOf(p, localPeerFrom) }));
    on("local-chat-typing", (p) => this.onTyping(p));
    on("local-chat-read", (p) => this.onRead(p));
    on("local-chat-file", (p) => this.onFile(p));
    on("local-chat-expired", (p) => this.onExpired(p));
    this.sweep = setInterval(() => {
      const typists = withoutExpiredTypists(this.state.typists, this.now());
      if (typists !== this.state.typists) this.set({ typists });
    }, TYPING_SWEEP_MS);
    this.set({ error: null });
    void this.deps.core.start(this.user.userId, this.user.name).then(
      (key) => {
        if (run !== this.run) return;
        this.set({ key });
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
    this.releaseImages(Object.keys(this.state.images));
    this.imagesAsked.clear();
    this.state = { ...initialView(this.deps.available), visible: this.state.visible };
    this.changed();
    void this.deps.core.stop().catch(() => undefined);
  }

  /** A new display name: the core renames while running. */
  setName(name: string): void {
    if (name === this.user.name) return;
    this.user = { ...this.user, name };
    if (this.state.key) void this.deps.core.start(this.user.userId, name).catch(() => undefined);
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
    this.set({ selected: chat, messages: [], autoDelete: null, error: null, unread });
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
    try {
      stored = await this.deps.core.send({
        chat,
        id,
        body: body.trim(),
        replyTo,
        file: file ? { name: file.name || "Pasted image", mime: file.type } : null,
      });
    } catch (error) {
      return localChatFailureText(error, "Could not send that message.");
    }
    if (run !== this.run) return null;
    this.typingSignal.changed(chat, false, this.now());
    if (this.state.selected === chat && !this.state.messages.some((m) => m.id === stored.id)) this.set({ messages: [...this.state.messages, stored] });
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
    try {
      await this.deps.core.clear(chat);
    } catch (error) {
      throw new Error(localChatFailureText(error, "Could not clear this chat."), { cause: error });
    }
    if (this.state.selected === chat) this.removeMessages(this.state.messages.map((m) => m.id));
    this.reloadChats();
  }

  /** Pins or unpins at once, and puts it back when the core refuses. */
  async togglePin(id: string): Promise<void> {
    const message = this.state.messages.find((m) => m.id === id);
    if (!message) return;
    const pinned = !message.pinned;
    const put = (to: boolean) => this.patchMessages((m) => (m.id === id ? { ...m, pinned: to } : m));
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
    this.set({ autoDelete: hours, error: null });
    try {
      await this.deps.core.setAutoDelete(chat, hours);
    } catch (error) {
      if (this.state.selected === chat) this.set({ autoDelete: before, error: localChatFailureText(error, "Could not change the auto-delete time.") });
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
    const s = this.state;
    this.set({
      messages: m.chat === s.selected && !s.messages.some((x) => x.id === m.id) ? [...s.messages, m] : s.messages,
      typists: withoutTypist(s.typists, m.chat, m.senderId),
    });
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
    this.set({ typists: withTypingSignal(this.state.typists, p.chat, p.userId, p.typing === true, this.now()) });
  }

  private onRead(payload: unknown): void {
    const p = payload as { chat?: unknown; upTo?: unknown } | null;
    if (typeof p?.chat !== "string" || typeof p.upTo !== "number" || p.chat !== this.state.selected) return;
    const upTo = p.upTo;
    this.patchMessages((m) => (m.senderId === this.user.userId && m.sentAt <= upTo && !m.read ? { ...m, delivered: true, read: true } : m));
  }

  private onFile(payload: unknown): void {
    const p = payload as { id?: unknown; state?: unknown } | null;
    if (typeof p?.id !== "string" || (p.state !== "ready" && p.state !== "missing")) return;
    const state = p.state;
    this.patchMessages((m) => (m.id === p.id && m.file ? { ...m, file: { ...m.file, state } } : m));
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
    const autoLoad = ++this.autoDeleteLoad;
    this.set({ loading: true });
    void this.deps.core.messages(chat).then(
      (messages) => load === this.messagesLoad && run === this.run && this.set({ messages, loading: false }),
      () => load === this.messagesLoad && run === this.run && this.set({ loading: false, error: "Could not load messages." }),
    );
    void this.deps.core.autoDelete(chat).then(
      (autoDelete) => autoLoad === this.autoDeleteLoad && run === this.run && this.set({ autoDelete }),
      () => undefined,
    );
  }

  private reloadPeers(): void {
    this.quietly(this.deps.core.peers(), (peers) => this.set({ peers }));
  }

  private reloadChats(): void {
    this.quietly(this.deps.core.chats(), (chats) => this.set({ chats }));
  }

  private reloadAvatars(): void {
    this.quietly(this.deps.core.avatars(), (avatars) => this.set({ avatars }));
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

  private patchMessages(change: (m: LocalMessage) => LocalMessage): void {
    let changed = false;
    const messages = this.state.messages.map((m) => {
      const next = change(m);
      if (next !== m) changed = true;
      return next;
    });
    if (changed) this.set({ messages });
  }

  private removeMessages(ids: string[]): void {
    const gone = new Set(ids);
    this.releaseImages(ids);
    if (this.state.messages.some((m) => gone.has(m.id))) this.set({ messages: this.state.messages.filter((m) => !gone.has(m.id)) });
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
