// Team chat's state: the conversation list, the open thread, drafts, sending
// and live messages. One store per signed-in user; screens read its state
// and call its methods. Every asynchronous answer carries what it was for and
// is dropped when that changed meanwhile.
import type { RealtimeChannel, SupabaseClient } from "@supabase/supabase-js";
import { backendMessage, type ChannelOptions } from "../backend";
import * as chatApi from "./chatApi";
import { ChatError, type OutgoingFile } from "./chatApi";
import { withPreview, type ConversationSummary } from "./conversations";
import { pendingId, previewText, type ChatMessage } from "./messages";
import { sendNotice, type ReportReason, type SendState } from "./safety";
import * as safetyApi from "./safetyApi";

export type LoadStatus = "loading" | "ready" | "failed";

export interface ChatState {
  listStatus: LoadStatus;
  conversations: ConversationSummary[];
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
}

export interface ChatUser {
  userId: string;
  email: string;
  displayName: string;
}

/** The backend operations the store uses, bound to one client and user. */
export interface ChatBackend {
  conversations(): Promise<ConversationSummary[]>;
  thread(conversationId: string): Promise<ChatMessage[]>;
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
  /** A live message from someone the user has not blocked. */
  arrived?(message: ChatMessage, mentionNames: readonly string[]): void;
  /** The user opened a conversation, typed in it or sent in it. */
  engaged?(conversationId: string): void;
}

export function chatBackend(client: SupabaseClient, user: ChatUser): ChatBackend {
  return {
    conversations: () => chatApi.loadConversations(client, user.userId),
    thread: (id) => chatApi.loadThread(client, user.userId, id),
    mentionNames: (id) => chatApi.loadMentionNames(client, id, user.displayName),
    send: (id, text, file, canSend) => chatApi.sendChatMessage(client, user.userId, id, text, file, canSend),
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

/** Opens a realtime channel and returns what closes it (see backend/openChannel). */
export type ChannelOpener = (name: string, setup: (channel: RealtimeChannel) => RealtimeChannel, options?: ChannelOptions) => () => void;

const DELETE_RELOAD_MS = 400;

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
  };
  private blocked: ReadonlySet<string> = new Set();
  private conversationCloser: (() => void) | null = null;
  private sendStateRun = 0;
  private readonly listeners = new Set<() => void>();
  private readonly drafts = new Map<string, string>();
  private listRun = 0;
  private threadRun = 0;
  private closers: Array<() => void> = [];
  private deleteTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly api: ChatBackend,
    private readonly user: ChatUser,
    private readonly openChannel: ChannelOpener,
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

  /** Loads the list and listens for messages; `stop` undoes it. */
  start(): void {
    void this.reloadList();
    this.closers.push(
      this.openChannel(`tallowin-messages:${crypto.randomUUID()}`, (channel) =>
        channel
          .on("postgres_changes", { event: "INSERT", schema: "public", table: "messages" }, (e) => void this.onInsert(e.new))
          .on("postgres_changes", { event: "UPDATE", schema: "public", table: "messages" }, (e) => void this.onUpdate(e.new))
          .on("postgres_changes", { event: "DELETE", schema: "public", table: "messages" }, (e) => this.onDelete(e.old)),
      ),
      this.openChannel(`profile-changes:${crypto.randomUUID()}`, (channel) =>
        channel.on("postgres_changes", { event: "UPDATE", schema: "public", table: "profiles" }, (e) => this.onProfile(e.new)),
      ),
    );
  }

  stop(): void {
    for (const close of this.closers.splice(0)) close();
    this.conversationCloser?.();
    this.conversationCloser = null;
    if (this.deleteTimer) clearTimeout(this.deleteTimer);
    this.listRun++;
    this.threadRun++;
  }

  /** The backend is reachable again: everything shown is read anew. */
  refresh(): void {
    void this.reloadList();
    if (this.state.openId) void this.loadOpenThread(this.state.openId);
  }

  async reloadList(): Promise<void> {
    const run = ++this.listRun;
    markNow(LIST_ASKED_MARK);
    try {
      const conversations = await this.api.conversations();
      if (run !== this.listRun) return;
      markNow(LIST_DATA_MARK);
      this.set({ conversations, listStatus: "ready" });
    } catch {
      if (run === this.listRun) this.set({ listStatus: "failed", listError: "Could not load chats." });
    }
  }

  open(conversationId: string, highlight: string | null = null): void {
    this.set({ openId: conversationId, threadStatus: "loading", messages: [], threadError: null, mentionNames: [], sendState: "open", highlight });
    this.events.engaged?.(conversationId);
    void this.loadOpenThread(conversationId);
    // Changes of the conversation itself (an admin muting it) change whether the user may send.
    this.conversationCloser?.();
    this.conversationCloser = this.openChannel(`conversation:${conversationId}:${crypto.randomUUID()}`, (channel) =>
      channel.on(
        "postgres_changes",
        { event: "UPDATE", schema: "public", table: "conversations", filter: `id=eq.${conversationId}` },
        () => void this.checkSendState(),
      ),
    );
  }

  /** Closes the open conversation (the user left it). */
  close(): void {
    this.threadRun++;
    this.conversationCloser?.();
    this.conversationCloser = null;
    this.set({ openId: null, threadStatus: "none", messages: [], threadError: null, mentionNames: [], sendState: "open", highlight: null });
  }

  /** The people the user blocked changed: their messages go, and everything is read anew. */
  setBlocked(userIds: Iterable<string>): void {
    const blocked = new Set(userIds);
    if (blocked.size === this.blocked.size && [...blocked].every((id) => this.blocked.has(id))) return;
    this.blocked = blocked;
    this.refresh();
  }

  isBlocked = (userId: string | null): boolean => userId !== null && this.blocked.has(userId);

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
      sendState = await this.api.sendState(conversationId, (id) => this.blocked.has(id));
    } catch {
      sendState = "open";
    }
    if (run === this.sendStateRun && this.state.openId === conversationId) this.set({ sendState });
  }

  private async loadOpenThread(conversationId: string): Promise<void> {
    const run = ++this.threadRun;
    const current = () => run === this.threadRun && this.state.openId === conversationId;
    void this.api.mentionNames(conversationId).then(
      (mentionNames) => current() && this.set({ mentionNames }),
      () => undefined,
    );
    void this.checkSendState();
    try {
      const messages = (await this.api.thread(conversationId)).filter((m) => !this.isBlocked(m.senderId));
      if (!current()) return;
      markNow(THREAD_DATA_MARK);
      this.set({ messages, threadStatus: "ready" });
    } catch {
      if (current()) this.set({ threadStatus: "failed", threadError: "Could not load messages." });
    }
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
      senderAvatarUrl: null,
      body: text.trim(),
      createdAt: new Date().toISOString(),
      deleted: false,
      attachmentUrl: null,
      attachmentName: null,
      attachmentMime: null,
      attachmentSize: null,
      pending: true,
    };
    this.set({ threadError: null, messages: [...this.state.messages, pending] });
    try {
      const stored = await this.api.send(conversationId, text, null, () => this.sendNoticeFor(conversationId));
      const arrived = this.state.messages.some((m) => m.id === stored.id);
      this.set({
        messages: arrived ? this.state.messages.filter((m) => m.id !== pending.id) : this.state.messages.map((m) => (m.id === pending.id ? stored : m)),
      });
      this.setPreview(conversationId, previewText(stored), stored.createdAt);
      return "";
    } catch (error) {
      this.setDraft(conversationId, text);
      this.set({
        messages: this.state.messages.filter((m) => m.id !== pending.id),
        threadError: error instanceof ChatError ? error.message : "Could not send that message.",
      });
      return this.state.openId === conversationId ? text : "";
    }
  }

  /** The notice that stops a send, read again from the backend; a failed read lets the send go. */
  private async sendNoticeFor(conversationId: string): Promise<string | null> {
    try {
      const state = await this.api.sendState(conversationId, (id) => this.blocked.has(id));
      if (this.state.openId === conversationId) this.set({ sendState: state });
      return sendNotice(state);
    } catch {
      return null;
    }
  }

  private setPreview(conversationId: string, preview: string, createdAt: string): void {
    const updated = withPreview(this.state.conversations, conversationId, preview, createdAt);
    if (updated) this.set({ conversations: updated });
    else void this.reloadList();
  }

  /** A live row as a message; null when it cannot be built (the next reload repairs the view). */
  private async built(row: Record<string, unknown>): Promise<ChatMessage | null> {
    try {
      return await this.api.build(row);
    } catch {
      return null;
    }
  }

  private async onInsert(row: Record<string, unknown>): Promise<void> {
    if (typeof row.sender_id === "string" && this.blocked.has(row.sender_id)) return;
    const message = await this.built(row);
    if (!message || this.isBlocked(message.senderId)) return;
    this.setPreview(message.conversationId, previewText(message), message.createdAt);
    const open = message.conversationId === this.state.openId;
    if (open && !this.state.messages.some((m) => m.id === message.id)) this.set({ messages: [...this.state.messages, message] });
    if (message.senderId !== this.user.userId) this.events.arrived?.(message, open ? this.state.mentionNames : []);
  }

  private async onUpdate(row: Record<string, unknown>): Promise<void> {
    const message = await this.built(row);
    if (!message) return;
    this.setPreview(message.conversationId, previewText(message), message.createdAt);
    if (this.state.messages.some((m) => m.id === message.id))
      this.set({ messages: this.state.messages.map((m) => (m.id === message.id ? { ...m, ...message } : m)) });
  }

  private onDelete(old: Record<string, unknown>): void {
    const id = typeof old.id === "string" ? old.id : null;
    if (id) this.set({ messages: this.state.messages.filter((m) => m.id !== id) });
    if (this.deleteTimer) clearTimeout(this.deleteTimer);
    this.deleteTimer = setTimeout(() => void this.reloadList(), DELETE_RELOAD_MS);
  }

  private onProfile(row: Record<string, unknown>): void {
    const id = typeof row.id === "string" ? row.id : null;
    if (!id) return;
    const name = typeof row.display_name === "string" && row.display_name.trim() ? row.display_name.trim() : null;
    const avatarUrl = typeof row.avatar_url === "string" && row.avatar_url ? row.avatar_url : null;
    this.set({
      messages: this.state.messages.map((m) => (m.senderId === id ? { ...m, senderName: name ?? m.senderName, senderAvatarUrl: avatarUrl } : m)),
      conversations: this.state.conversations.map((c) => (c.kind === "direct" && c.otherUserId === id ? { ...c, avatarUrl, title: name ?? c.title } : c)),
    });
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
      this.set({ messages: this.state.messages.map((m) => (m.id === id ? removedMessage(m) : m)) });
    }
    void this.reloadList();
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
    const gone = new Set(messageIds);
    if (this.state.openId === conversationId) this.set({ messages: this.state.messages.filter((m) => !gone.has(m.id)) });
    void this.reloadList();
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
    if (this.state.openId === conversationId) this.set({ messages: [] });
    this.set({ conversations: this.state.conversations.map((c) => (c.id === conversationId ? { ...c, preview: "" } : c)) });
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
    this.open(id);
  }
}

/** A message removed for everyone, as the view shows it. */
function removedMessage(m: ChatMessage): ChatMessage {
  return { ...m, body: "", deleted: true, attachmentUrl: null, attachmentName: null, attachmentMime: null, attachmentSize: null };
}
