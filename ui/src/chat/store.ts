// Team chat's state: the conversation list, the open thread, drafts, sending
// and live messages. One store per signed-in user; screens read its state
// and call its methods.
//
// Reads and live events meet in live collections (../live/collection): a read
// never removes what arrived while it was on its way, and answers for a
// conversation that is no longer open are dropped. Each join of the user's
// message topics — the first, and each after a gap — reads again what changed
// since the newest time the store holds, once, whatever caused the gap.
import type { SupabaseClient } from "@supabase/supabase-js";
import { backendMessage, ownAvatarUrl } from "../backend";
import { LiveCollection } from "../live/collection";
import { Reread } from "../live/reread";
import type { TopicListener } from "../live/topics";
import * as chatApi from "./chatApi";
import { ChatError, type ListEntry, type OutgoingFile, type ThreadPage } from "./chatApi";
import { latest, newestFirst, withPreview, type ConversationSummary } from "./conversations";
import { pendingId, previewText, type ChatMessage } from "./messages";
import { sendNotice, type ReportReason, type SendState } from "./safety";
import * as safetyApi from "./safetyApi";

export type LoadStatus = "loading" | "ready" | "failed";

export interface ChatState {
  listStatus: LoadStatus;
  conversations: readonly ConversationSummary[];
  /** The list's error line, shared with the start-chat forms. */
  listError: string | null;
  openId: string | null;
  threadStatus: LoadStatus | "none";
  messages: ChatMessage[];
  /** The thread's error line, above the composer. */
  threadError: string | null;
  mentionNames: string[];
  /** Whether the user may send in the open conversation. */
  sendState: SendState;
  /** A message of the open conversation to bring into view and mark, once it is there. */
  highlight: string | null;
  /** The composer of this conversation should take the keyboard focus (a chat just started or joined). */
  focusRequest: { conversationId: string; at: number } | null;
}

/** The two lists of the rail: direct and group chats, and rooms. */
export type ChatList = "chats" | "rooms";

export interface ChatUser {
  userId: string;
  email: string;
  displayName: string;
  avatarUrl?: string | null;
}

/** The backend operations the store uses, bound to one client and user. */
export interface ChatBackend {
  conversations(since: string | null): Promise<ListEntry[]>;
  thread(conversationId: string): Promise<ThreadPage>;
  threadSince(conversationId: string, since: string): Promise<ChatMessage[] | null>;
  mentionNames(conversationId: string): Promise<string[]>;
  send(conversationId: string, text: string, file: OutgoingFile | null, canSend: () => Promise<string | null>): Promise<ChatMessage>;
  build(row: Record<string, unknown>): Promise<ChatMessage>;
  startDirect(email: string): Promise<string>;
  startGroup(title: string, emails: string[]): Promise<string>;
  startLeader(other: string): Promise<string>;
  sendState(conversationId: string, blockedByMe: (userId: string) => boolean): Promise<SendState>;
  report(message: ChatMessage, reason: ReportReason, note: string): Promise<void>;
  deleteOwn(messageId: string): Promise<void>;
  hide(conversationId: string, messageIds: string[]): Promise<void>;
  clear(conversationId: string): Promise<void>;
}

/** What the store tells the rest of the program. */
export interface ChatEvents {
  /**
   * A live message from someone the user has not blocked, with the names of
   * its conversation's members when that conversation is open (null: not known here).
   */
  arrived?(message: ChatMessage, mentionNames: readonly string[] | null): void;
  /** The user opened a conversation, typed in it or sent in it. */
  engaged?(conversationId: string): void;
  /**
   * What the backend counts unread in the conversations just read, asked for
   * at `askedAt` (the page's monotonic clock): counts that changed here since
   * are newer than the backend's answer.
   */
  counted?(counts: ReadonlyMap<string, number>, askedAt: number, whole: boolean): void;
  /** The user is no longer a member of a conversation. */
  left?(conversationId: string): void;
}

/** The operations for `user`, whose name and picture may change while they stay signed in. */
export function chatBackend(client: SupabaseClient, user: ChatUser): ChatBackend {
  const me = () => ({ userId: user.userId, name: user.displayName || user.email, avatarUrl: user.avatarUrl ?? null });
  return {
    conversations: (since) => chatApi.loadConversations(client, since),
    thread: (id) => chatApi.loadThread(client, id),
    threadSince: (id, since) => chatApi.loadThreadSince(client, id, since),
    mentionNames: (id) => chatApi.loadMentionNames(client, id, user.displayName),
    send: (id, text, file, canSend) => chatApi.sendChatMessage(client, me(), id, text, file, canSend),
    build: async (row) => (await chatApi.buildMessages(client, [row]))[0]!,
    startDirect: (email) => chatApi.startDirectChat(client, email),
    startGroup: (title, emails) => chatApi.startGroupChat(client, title, emails),
    startLeader: (other) => chatApi.startLeaderChat(client, other),
    sendState: (id, blockedByMe) => safetyApi.loadSendState(client, user.userId, id, blockedByMe),
    report: (m, reason, note) => safetyApi.reportMessage(client, user.userId, m, reason, note),
    deleteOwn: (id) => safetyApi.deleteOwnMessage(client, id),
    hide: (id, ids) => safetyApi.hideMessages(client, id, ids),
    clear: (id) => safetyApi.clearConversation(client, id),
  };
}

/** Where the store listens: the page's topics (see ../live/topics). */
export interface Topics {
  listen(topic: string, listener: TopicListener): () => void;
}

const DELETE_RELOAD_MS = 400;
/** Rooms with more members than this are followed on their own topic as well as the user's. */
export const ROOM_TOPIC_FROM = 150;
/** How far before the newest time held a catch-up read starts: writes commit in any order. */
const CATCH_UP_MARGIN_MS = 30_000;
/** Live messages held back while it is not known whom the user blocked. */
const MAX_HELD = 500;

/** Marks on the page's performance timeline, for measuring: data asked for, arrived, then painted. */
export const LIST_ASKED_MARK = "chat-list-asked";
export const LIST_DATA_MARK = "chat-list-data";
export const LIST_PAINTED_MARK = "chat-list-painted";
export const THREAD_DATA_MARK = "chat-thread-data";
export const THREAD_PAINTED_MARK = "chat-thread-painted";

/** Sets mark `name`, keeping only the latest of each name. */
export function markNow(name: string): void {
  performance.clearMarks(name);
  performance.mark(name);
}

/** Sets mark `name` once the frame being prepared has been painted. */
export function markWhenPainted(name: string): void {
  requestAnimationFrame(() => setTimeout(() => markNow(name), 0));
}

const oldestFirst = (a: ChatMessage, b: ChatMessage) => Date.parse(a.createdAt) - Date.parse(b.createdAt) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

const before = (time: string, ms: number) => new Date(Date.parse(time) - ms).toISOString();

/** The open conversation's messages and where a catch-up read of it starts. */
class OpenThread {
  readonly messages = new LiveCollection<ChatMessage>(oldestFirst);
  /** The newest server time the thread holds, or null before its first read. */
  cursor: string | null = null;
  /** The next read must be a whole one (the thread changed too much to catch up). */
  whole = true;
  constructor(readonly conversationId: string) {}
}

export class ChatStore {
  private state: ChatState = {
    listStatus: "loading",
    conversations: [],
    listError: null,
    openId: null,
    threadStatus: "none",
    messages: [],
    threadError: null,
    mentionNames: [],
    sendState: "open",
    highlight: null,
    focusRequest: null,
  };
  private readonly list = new LiveCollection<ConversationSummary>(newestFirst);
  /** The newest server time the list holds, or null before its first read. */
  private listCursor: string | null = null;
  private wholeList = true;
  private thread: OpenThread | null = null;
  /** Messages sent here and not yet confirmed, with the conversation each went to. */
  private pending: ChatMessage[] = [];
  /** Whom the user blocked; null until known, and live messages of others wait meanwhile. */
  private blocked: ReadonlySet<string> | null = null;
  private held: Array<{ event: string; payload: Record<string, unknown> }> = [];
  private conversationCloser: (() => void) | null = null;
  private readonly roomTopics = new Map<string, () => void>();
  private sendStateRun = 0;
  private readonly listeners = new Set<() => void>();
  private readonly drafts = new Map<string, string>();
  /** Why a send failed, by conversation, for a conversation no longer open when it failed. */
  private readonly sendErrors = new Map<string, string>();
  /** The conversation last open in each list of the rail. */
  private readonly lastOpen: Record<ChatList, string | null> = { chats: null, rooms: null };
  private closers: Array<() => void> = [];
  private deleteTimer: ReturnType<typeof setTimeout> | null = null;
  private stopped = false;
  private readonly listReader = new Reread(() => this.readList());
  private readonly threadReader = new Reread(() => this.readThread());

  constructor(
    private readonly api: ChatBackend,
    private readonly user: ChatUser,
    private readonly topics: Topics,
    private readonly events: ChatEvents = {},
  ) {}

  get current(): ChatState {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(change: Partial<ChatState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  /** Loads the list and follows the user's messages and the profiles they show; `stop` undoes it. */
  start(): void {
    this.listReader.request();
    this.closers.push(
      this.topics.listen(`tallowin-messages:${this.user.userId}`, this.messageListener()),
      this.topics.listen("profile-changes", {
        broadcast: (event, payload) => this.onProfile(event, payload),
        joined: (again) => again && this.gap(),
      }),
    );
  }

  stop(): void {
    this.stopped = true;
    for (const close of this.closers.splice(0)) close();
    for (const close of this.roomTopics.values()) close();
    this.roomTopics.clear();
    this.conversationCloser?.();
    this.conversationCloser = null;
    if (this.deleteTimer) clearTimeout(this.deleteTimer);
    this.listReader.stop();
    this.threadReader.stop();
  }

  /** Reads again what the list and the open thread may have missed. */
  refresh(): void {
    this.gap();
  }

  /** Reads the open thread again now (after its read failed). */
  retryThread(): void {
    if (this.thread) this.threadReader.request();
  }

  /** Reads the whole list again, and waits for it. */
  async reloadList(): Promise<void> {
    this.wholeList = true;
    await this.readListNow();
  }

  private messageListener(): TopicListener {
    return {
      broadcast: (event, payload) => this.onMessageEvent(event, payload),
      // Every join may follow a time without the topic: read what changed meanwhile.
      joined: () => this.gap(),
    };
  }

  private gap(): void {
    this.listReader.request();
    if (this.thread) this.threadReader.request();
  }

  private async readList(): Promise<void> {
    if (this.stopped) return;
    const whole = this.wholeList || this.listCursor === null;
    const since = whole ? null : before(this.listCursor!, CATCH_UP_MARGIN_MS);
    const asked = this.list.mark();
    const askedAt = performance.now();
    if (whole) markNow(LIST_ASKED_MARK);
    let entries: ListEntry[];
    try {
      entries = await this.api.conversations(since);
    } catch (error) {
      if (!this.stopped && this.state.listStatus !== "ready") this.set({ listStatus: "failed", listError: "Could not load chats." });
      throw error;
    }
    if (this.stopped) return;
    if (whole) markNow(LIST_DATA_MARK);
    this.list.load(
      asked,
      entries.map((e) => e.summary),
      whole ? "all" : "none",
    );
    this.wholeList = false;
    this.listCursor = latest([this.listCursor, ...entries.map((e) => e.newestAt)]);
    this.events.counted?.(new Map(entries.map((e) => [e.summary.id, e.unread])), askedAt, whole);
    this.followRooms();
    this.set({ conversations: this.list.list, listStatus: "ready", listError: this.state.listStatus === "failed" ? null : this.state.listError });
  }

  /** A large room's messages come on the room's own topic, followed while the room is in the list. */
  private followRooms(): void {
    // The backend sends the messages of rooms of up to 200 members to each
    // member's own topic; from 150 on the room's topic is followed too, so a
    // room that grew past 200 since the list was read is heard all the same.
    const rooms = new Set(this.list.list.filter((c) => c.kind === "room" && c.memberCount > ROOM_TOPIC_FROM).map((c) => c.id));
    for (const [id, close] of this.roomTopics) {
      if (rooms.has(id)) continue;
      close();
      this.roomTopics.delete(id);
    }
    for (const id of rooms) {
      if (!this.roomTopics.has(id)) this.roomTopics.set(id, this.topics.listen(`tallowin-messages:room:${id}`, this.messageListener()));
    }
  }

  /** Which list of the rail a conversation belongs to; one not listed yet counts as a chat. */
  listOf(conversationId: string): ChatList {
    return this.list.get(conversationId)?.kind === "room" ? "rooms" : "chats";
  }

  open(conversationId: string, highlight: string | null = null, list: ChatList = this.listOf(conversationId)): void {
    this.lastOpen[list] = conversationId;
    this.thread = new OpenThread(conversationId);
    const threadError = this.sendErrors.get(conversationId) ?? null;
    this.sendErrors.delete(conversationId);
    this.set({
      openId: conversationId,
      threadStatus: "loading",
      messages: [],
      threadError,
      mentionNames: [],
      sendState: "open",
      highlight,
      focusRequest: null,
    });
    this.events.engaged?.(conversationId);
    this.threadReader.request();
    void this.api.mentionNames(conversationId).then(
      (mentionNames) => this.state.openId === conversationId && this.set({ mentionNames }),
      () => undefined,
    );
    void this.checkSendState();
    // Changes of the conversation itself (an admin muting it) change whether the user may send.
    this.conversationCloser?.();
    this.conversationCloser = this.topics.listen(`conversation:${conversationId}`, {
      broadcast: () => void this.checkSendState(),
      joined: (again) => again && void this.checkSendState(),
    });
  }

  /**
   * The rail shows `list`: the open conversation stays when it belongs to
   * it; otherwise the one last open in that list opens again, or none.
   */
  showList(list: ChatList): void {
    const open = this.state.openId;
    if (open && this.listOf(open) === list) return;
    const last = this.lastOpen[list];
    if (last && (list === "chats" || this.list.get(last))) this.open(last, null, list);
    else if (open) this.closeThread();
  }

  /** The user chose a room without its conversation (not joined): the rooms list remembers none. */
  forgetRoom(): void {
    this.lastOpen.rooms = null;
    if (this.state.openId && this.listOf(this.state.openId) === "rooms") this.closeThread();
  }

  /** Puts the keyboard focus in the composer of `conversationId` once it shows. */
  focusComposer(conversationId: string): void {
    this.set({ focusRequest: { conversationId, at: performance.now() } });
  }

  /** The user's name or picture changed: what they send from now on carries the new ones. */
  renamed(): void {
    const conversationId = this.state.openId;
    if (!conversationId) return;
    void this.api.mentionNames(conversationId).then(
      (mentionNames) => this.state.openId === conversationId && this.set({ mentionNames }),
      () => undefined,
    );
  }

  /** Closes the open conversation (the user left it), which its list then no longer remembers. */
  close(): void {
    for (const list of ["chats", "rooms"] as const) if (this.lastOpen[list] === this.state.openId) this.lastOpen[list] = null;
    this.closeThread();
  }

  private closeThread(): void {
    this.thread = null;
    this.conversationCloser?.();
    this.conversationCloser = null;
    this.set({ openId: null, threadStatus: "none", messages: [], threadError: null, mentionNames: [], sendState: "open", highlight: null });
  }

  /**
   * The people the user blocked changed, or became known; null while they
   * are not known. Their messages go, and everything is read anew.
   */
  setBlocked(userIds: Iterable<string> | null): void {
    if (userIds === null) {
      this.blocked = null;
      return;
    }
    const blocked = new Set(userIds);
    const was = this.blocked;
    this.blocked = blocked;
    const held = this.held.splice(0);
    for (const h of held) this.onMessageEvent(h.event, h.payload);
    if (was && blocked.size === was.size && [...blocked].every((id) => was.has(id))) return;
    if (!was) return;
    // What the backend leaves out changed: read whole lists again; and
    // whether the user may send in the open conversation may have changed.
    this.wholeList = true;
    if (this.thread) this.thread.whole = true;
    this.gap();
    void this.checkSendState();
  }

  isBlocked = (userId: string | null): boolean => userId !== null && !!this.blocked?.has(userId);

  /** The user typed in the open conversation. */
  typed(): void {
    if (this.state.openId) this.events.engaged?.(this.state.openId);
  }

  /** Works out again whether the user may send in the open conversation; a failure counts as open. */
  async checkSendState(): Promise<void> {
    const conversationId = this.state.openId;
    if (!conversationId) return;
    const run = ++this.sendStateRun;
    let sendState: SendState;
    try {
      sendState = await this.api.sendState(conversationId, (id) => this.isBlocked(id));
    } catch {
      sendState = "open";
    }
    if (run === this.sendStateRun && this.state.openId === conversationId) this.set({ sendState });
  }

  private async readThread(): Promise<void> {
    const thread = this.thread;
    if (!thread || this.stopped) return;
    const current = () => this.thread === thread;
    const asked = thread.messages.mark();
    try {
      if (thread.whole || thread.cursor === null) {
        const page = await this.api.thread(thread.conversationId);
        if (!current()) return;
        markNow(THREAD_DATA_MARK);
        const oldest = page.messages[0];
        // A full page covers only its own span; older messages held stay.
        thread.messages.load(asked, page.messages, page.complete || !oldest ? "all" : (m) => oldestFirst(m, oldest) >= 0);
        thread.whole = false;
        thread.cursor = latest([thread.cursor, ...page.messages.map((m) => m.createdAt)]);
      } else {
        const changed = await this.api.threadSince(thread.conversationId, before(thread.cursor, CATCH_UP_MARGIN_MS));
        if (!current()) return;
        if (changed === null) {
          thread.whole = true;
          this.threadReader.request();
          return;
        }
        thread.messages.load(asked, changed, "none");
        thread.cursor = latest([thread.cursor, ...changed.map((m) => m.createdAt)]);
      }
    } catch (error) {
      if (current() && this.state.threadStatus !== "ready") this.set({ threadStatus: "failed", threadError: "Could not load messages." });
      throw error;
    }
    this.showThread({ threadStatus: "ready", threadError: this.state.threadStatus === "failed" ? null : this.state.threadError });
  }

  /** Publishes the open thread: its messages without blocked people's, then what is being sent. */
  private showThread(change: Partial<ChatState> = {}): void {
    const thread = this.thread;
    if (!thread) return;
    const shown = thread.messages.list.filter((m) => !this.isBlocked(m.senderId) || m.senderId === this.user.userId);
    const pending = this.pending.filter((m) => m.conversationId === thread.conversationId);
    this.set({ messages: pending.length ? [...shown, ...pending] : shown, ...change });
  }

  draft(conversationId: string): string {
    return this.drafts.get(this.draftKey(conversationId)) ?? "";
  }

  setDraft(conversationId: string, text: string): void {
    if (text === "") this.drafts.delete(this.draftKey(conversationId));
    else this.drafts.set(this.draftKey(conversationId), text);
  }

  private draftKey(conversationId: string): string {
    return `${this.user.userId}:${conversationId}`;
  }

  /**
   * Sends `text` to the open conversation. Returns the text the composer
   * should hold afterwards: empty on success, the text again on failure.
   */
  async send(text: string): Promise<string> {
    const conversationId = this.state.openId;
    if (!conversationId || text.trim() === "") return text;
    this.events.engaged?.(conversationId);
    this.setDraft(conversationId, "");
    const pending: ChatMessage = {
      id: pendingId(),
      conversationId,
      senderId: this.user.userId,
      senderName: this.user.displayName || this.user.email,
      senderAvatarUrl: this.user.avatarUrl ?? null,
      body: text.trim(),
      createdAt: new Date().toISOString(),
      deleted: false,
      attachmentUrl: null,
      attachmentName: null,
      attachmentMime: null,
      attachmentSize: null,
      pending: true,
    };
    this.pending = [...this.pending, pending];
    this.showThread({ threadError: null });
    try {
      const stored = await this.api.send(conversationId, text, null, () => this.sendNoticeFor(conversationId));
      this.pending = this.pending.filter((m) => m.id !== pending.id);
      // The live insert may have come first; the collection keeps one copy either way.
      if (this.thread?.conversationId === conversationId && !this.thread.messages.has(stored.id)) this.thread.messages.put(stored);
      this.showThread();
      this.setPreview(conversationId, previewText(stored), stored.createdAt);
      return "";
    } catch (error) {
      this.pending = this.pending.filter((m) => m.id !== pending.id);
      this.setDraft(conversationId, text);
      const sentence = error instanceof ChatError ? error.message : "Could not send that message.";
      // The error belongs to its conversation: shown there now, or when it opens again.
      if (this.thread?.conversationId === conversationId) {
        this.showThread({ threadError: sentence });
        return text;
      }
      this.sendErrors.set(conversationId, sentence);
      return "";
    }
  }

  /** The notice that stops a send, read again from the backend; a failed read lets the send go. */
  private async sendNoticeFor(conversationId: string): Promise<string | null> {
    try {
      const state = await this.api.sendState(conversationId, (id) => this.isBlocked(id));
      if (this.state.openId === conversationId) this.set({ sendState: state });
      return sendNotice(state);
    } catch {
      return null;
    }
  }

  /** A conversation's preview from a message, unless the list holds a later one; an unknown conversation is read. */
  private setPreview(conversationId: string, preview: string, createdAt: string): void {
    const known = this.list.update(conversationId, (c) => withPreview(c, preview, createdAt));
    if (!known) return this.listReader.request();
    this.set({ conversations: this.list.list });
  }

  private onMessageEvent(event: string, payload: Record<string, unknown>): void {
    if (this.stopped) return;
    if (event === "resync") return this.onResync(typeof payload.conversation_id === "string" ? payload.conversation_id : null);
    if (event === "membership") return this.onMembership(payload);
    if (event !== "INSERT" && event !== "UPDATE" && event !== "DELETE") return;
    const record = payload.record && typeof payload.record === "object" ? (payload.record as Record<string, unknown>) : null;
    const old = payload.old_record && typeof payload.old_record === "object" ? (payload.old_record as Record<string, unknown>) : {};
    if (event === "DELETE") return this.onDelete(old);
    if (!record) return;
    const senderId = typeof record.sender_id === "string" ? record.sender_id : null;
    if (this.blocked === null && senderId !== this.user.userId) {
      // Whom the user blocked is not known yet: wait rather than show someone blocked.
      this.held = [...this.held, { event, payload }].slice(-MAX_HELD);
      return;
    }
    void this.onRow(event, record);
  }

  private async onRow(event: "INSERT" | "UPDATE", row: Record<string, unknown>): Promise<void> {
    if (typeof row.sender_id === "string" && this.isBlocked(row.sender_id)) return;
    let message: ChatMessage;
    try {
      message = await this.api.build(row);
    } catch {
      // The next read repairs the view.
      return;
    }
    if (this.stopped || this.isBlocked(message.senderId)) return;
    this.listCursor = latest([this.listCursor, message.createdAt, typeof row.changed_at === "string" ? row.changed_at : null]);
    this.setPreview(message.conversationId, previewText(message), message.createdAt);
    const thread = this.thread?.conversationId === message.conversationId ? this.thread : null;
    if (thread) {
      const held = thread.messages.get(message.id);
      const isNew = !held && event === "INSERT";
      if (held || event === "INSERT") thread.messages.put(held ? { ...held, ...message } : message);
      thread.cursor = latest([thread.cursor, message.createdAt]);
      this.showThread();
      if (!isNew) return;
    } else if (event !== "INSERT") {
      return;
    }
    if (message.senderId !== this.user.userId) this.events.arrived?.(message, thread ? this.state.mentionNames : null);
  }

  private onDelete(old: Record<string, unknown>): void {
    const id = typeof old.id === "string" ? old.id : null;
    if (id && this.thread?.messages.has(id)) {
      this.thread.messages.remove(id);
      this.showThread();
    }
    if (this.deleteTimer) clearTimeout(this.deleteTimer);
    this.deleteTimer = setTimeout(() => this.listReader.request(), DELETE_RELOAD_MS);
  }

  /** Too much of a conversation changed at once to be sent: read it again. */
  private onResync(conversationId: string | null): void {
    this.listReader.request();
    if (this.thread && (conversationId === null || this.thread.conversationId === conversationId)) this.threadReader.request();
  }

  private onMembership(payload: Record<string, unknown>): void {
    const id = typeof payload.conversation_id === "string" ? payload.conversation_id : null;
    if (!id) return;
    if (payload.operation === "DELETE") {
      this.list.remove(id);
      this.followRooms();
      this.events.left?.(id);
      if (this.state.openId === id) this.close();
      this.set({ conversations: this.list.list });
      return;
    }
    this.listReader.request();
  }

  private onProfile(event: string, payload: Record<string, unknown>): void {
    if (event === "resync") {
      this.wholeList = true;
      if (this.thread) this.thread.whole = true;
      return this.gap();
    }
    const row = payload.record && typeof payload.record === "object" ? (payload.record as Record<string, unknown>) : null;
    if (event === "DELETE") {
      const old = payload.old_record as Record<string, unknown> | undefined;
      if (typeof old?.id === "string" && this.list.list.some((c) => c.otherUserId === old.id)) this.listReader.request();
      return;
    }
    const id = typeof row?.id === "string" ? row.id : null;
    if (!row || !id) return;
    const name = typeof row.display_name === "string" && row.display_name.trim() ? row.display_name.trim() : null;
    const avatarUrl = ownAvatarUrl(row.avatar_url);
    const thread = this.thread;
    let changed = false;
    if (thread) {
      for (const m of thread.messages.list) {
        if (m.senderId !== id) continue;
        thread.messages.update(m.id, (old) => ({ ...old, senderName: name ?? old.senderName, senderAvatarUrl: avatarUrl }));
        changed = true;
      }
    }
    for (const c of this.list.list) {
      if (c.kind !== "direct" || c.otherUserId !== id) continue;
      this.list.update(c.id, (old) => ({ ...old, avatarUrl, title: name ?? old.title }));
      changed = true;
    }
    if (!changed) return;
    this.set({ conversations: this.list.list });
    this.showThread();
  }

  /** Reports someone's message; throws the sentence to show. */
  async report(message: ChatMessage, reason: ReportReason, note: string): Promise<void> {
    try {
      await this.api.report(message, reason, note);
    } catch (error) {
      throw new ChatError(error instanceof ChatError ? error.message : "Could not send that report.");
    }
  }

  /** Removes the user's own messages for everyone, one after another; throws the sentence to show. */
  async deleteForEveryone(messageIds: readonly string[]): Promise<void> {
    for (const id of messageIds) {
      try {
        await this.api.deleteOwn(id);
      } catch (error) {
        throw new ChatError(error instanceof ChatError ? error.message : "Could not delete that message.");
      }
      if (this.thread?.messages.update(id, removedMessage)) this.showThread();
    }
    this.listReader.request();
  }

  /** Hides messages of the open conversation from the user's own view; throws the sentence to show. */
  async deleteForMe(messageIds: readonly string[]): Promise<void> {
    const conversationId = this.state.openId;
    if (!conversationId || messageIds.length === 0) return;
    try {
      await this.api.hide(conversationId, [...messageIds]);
    } catch (error) {
      throw new ChatError(error instanceof ChatError ? error.message : "Could not delete those messages.");
    }
    if (this.thread?.conversationId === conversationId) {
      for (const id of messageIds) this.thread.messages.remove(id);
      this.showThread();
    }
    await this.reloadList();
  }

  /** Hides every message of the open conversation so far from the user's view; throws the sentence to show. */
  async clearOpen(): Promise<void> {
    const conversationId = this.state.openId;
    if (!conversationId) return;
    try {
      await this.api.clear(conversationId);
    } catch (error) {
      throw new ChatError(error instanceof ChatError ? error.message : "Could not clear this chat.");
    }
    if (this.thread?.conversationId === conversationId) {
      for (const m of this.thread.messages.list) this.thread.messages.remove(m.id);
      this.showThread();
    }
    this.list.update(conversationId, (c) => ({ ...c, preview: "" }));
    this.set({ conversations: this.list.list });
  }

  /** Starts a chat of the given kind; opens it and reloads the list. Throws the sentence to show. */
  async startChat(start: { direct: string } | { group: { title: string; emails: string[] } } | { leader: string }): Promise<void> {
    this.set({ listError: null });
    let id: string;
    try {
      id =
        "direct" in start
          ? await this.api.startDirect(start.direct)
          : "group" in start
            ? await this.api.startGroup(start.group.title, start.group.emails)
            : await this.api.startLeader(start.leader);
    } catch (error) {
      const fallback = "group" in start ? "Could not create that group." : "Could not start that chat.";
      throw new ChatError(error instanceof ChatError ? error.message : backendMessage(error, fallback));
    }
    await this.reloadList();
    this.open(id, null, "chats");
    this.focusComposer(id);
  }

  /** Reads the list now and waits for it (a start or a join needs the new conversation listed). */
  async readListNow(): Promise<void> {
    try {
      await this.readList();
    } catch {
      this.listReader.request();
    }
  }
}

/** A message removed for everyone, as the view shows it. */
function removedMessage(m: ChatMessage): ChatMessage {
  return { ...m, body: "", deleted: true, attachmentUrl: null, attachmentName: null, attachmentMime: null, attachmentSize: null };
}
