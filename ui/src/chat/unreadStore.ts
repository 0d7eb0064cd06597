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
  /** When each conversation's count last changed here, on the page's monotonic clock. */
  private readonly changedAt = new Map<string, number>();
  private readonly listeners = new Set<() => void>();
  private readonly onQuietEvent = () => this.set({ quiet: parseQuiet(this.read(quietKey(this.userId))) });

  constructor(
    private readonly userId: string,
    private readonly notify: (notice: MessageNotice) => void,
    private readonly storage: Storage = localStorage,
    private readonly now: () => number = () => performance.now(),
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
    this.changedAt.set(message.conversationId, this.now());
    if (counts !== this.state.counts) this.setCounts(counts);
    if (notice) this.notify(notice);
  }

  /**
   * The backend's counts of the conversations it was asked about at
   * `askedAt` (it counts others' messages after the user's read mark, the
   * same messages this page counts as they arrive). A count that changed here
   * since, and the one of the conversation the user is looking at, stay.
   */
  counted(counts: ReadonlyMap<string, number>, askedAt: number, looking: string | null): void {
    let next: UnreadCounts | null = null;
    for (const [id, n] of counts) {
      if (id === looking || (this.changedAt.get(id) ?? -Infinity) > askedAt) continue;
      if ((this.state.counts[id] ?? 0) === n) continue;
      next ??= { ...this.state.counts };
      if (n > 0) next[id] = n;
      else delete next[id];
    }
    if (next) this.setCounts(next);
  }

  /** The user opened, typed in or sent in a conversation. */
  seen(conversationId: string): void {
    this.changedAt.set(conversationId, this.now());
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
