// The signed-in user's unread counts and quiet chats, kept in local storage
// so that they last across restarts on this computer, and the notification
// a new message raises.
import { arrive, parseQuiet, parseUnread, QUIET_EVENT, quietKey, unreadKey, type MessageNotice, type NewMessage, type UnreadCounts } from "./unread";

export interface UnreadState {
  counts: UnreadCounts;
  quiet: ReadonlySet<string>;
}

type Storage = Pick<globalThis.Storage, "getItem" | "setItem">;

export class UnreadStore {
  private state: UnreadState;
  private readonly listeners = new Set<() => void>();
  private readonly onQuietEvent = () => this.set({ quiet: parseQuiet(this.read(quietKey(this.userId))) });

  constructor(
    private readonly userId: string,
    private readonly notify: (notice: MessageNotice) => void,
    private readonly storage: Storage = localStorage,
  ) {
    this.state = { counts: parseUnread(this.read(unreadKey(userId))), quiet: parseQuiet(this.read(quietKey(userId))) };
  }

  start(): void {
    window.addEventListener(QUIET_EVENT, this.onQuietEvent);
  }

  stop(): void {
    window.removeEventListener(QUIET_EVENT, this.onQuietEvent);
  }

  get current(): UnreadState {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** A new message from someone else, whose sender the user has not blocked. */
  arrived(message: NewMessage, looking: boolean, mention: { names: readonly string[]; ownName: string }): void {
    const { counts, notice } = arrive(this.state.counts, message, looking, this.state.quiet.has(message.conversationId), mention);
    if (counts !== this.state.counts) this.setCounts(counts);
    if (notice) this.notify(notice);
  }

  /** The user opened, typed in or sent in a conversation. */
  seen(conversationId: string): void {
    if (!this.state.counts[conversationId]) return;
    const { [conversationId]: _, ...rest } = this.state.counts;
    this.setCounts(rest);
  }

  /** Turns notifications of one chat (a conversation id, or "local:" and a local chat) off or on. */
  setQuiet(chatId: string, quiet: boolean): void {
    const next = new Set(parseQuiet(this.read(quietKey(this.userId))));
    if (quiet) next.add(chatId);
    else next.delete(chatId);
    this.write(quietKey(this.userId), JSON.stringify([...next]));
    window.dispatchEvent(new Event(QUIET_EVENT));
  }

  private setCounts(counts: UnreadCounts): void {
    this.write(unreadKey(this.userId), JSON.stringify(counts));
    this.set({ counts });
  }

  private set(change: Partial<UnreadState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  private read(key: string): string | null {
    try {
      return this.storage.getItem(key);
    } catch {
      return null;
    }
  }

  private write(key: string, value: string): void {
    try {
      this.storage.setItem(key, value);
    } catch {
      // Counts that cannot be stored still count for this run.
    }
  }
}
