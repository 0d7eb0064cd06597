// The signed-in user's unread counts and quiet chats, kept in local storage
// so that they last across restarts on this computer, and the notification
// a new message raises.
import {
  arrive,
  groupedNotice,
  parseQuiet,
  parseUnread,
  QUIET_EVENT,
  quietKey,
  unreadKey,
  type MessageNotice,
  type NewMessage,
  type UnreadCounts,
} from "./unread";

/** While a conversation is unseen, its notification is updated, not raised anew, for this long after its last message. */
export const GROUP_MS = 10 * 60_000;
/** A burst of a conversation's messages updates its notification at most this often. */
export const NOTICE_EVERY_MS = 1000;

/** The messages of one conversation that its notification tells of. */
interface NoticeGroup {
  count: number;
  newest: MessageNotice;
  mention: MessageNotice | null;
  lastAt: number;
  shownAt: number;
  timer: ReturnType<typeof setTimeout> | null;
}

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
  private readonly groups = new Map<string, NoticeGroup>();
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
    for (const group of this.groups.values()) if (group.timer) clearTimeout(group.timer);
    this.groups.clear();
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
    if (notice) this.notifyGrouped(message.conversationId, notice);
  }

  /**
   * One notification per conversation: the first message of a burst shows at
   * once, later ones update it (with their number) at most once a second,
   * until the conversation is seen or has been still for a while.
   */
  private notifyGrouped(conversationId: string, notice: MessageNotice): void {
    const now = this.now();
    let group = this.groups.get(conversationId);
    if (!group || now - group.lastAt > GROUP_MS) {
      if (group?.timer) clearTimeout(group.timer);
      group = { count: 0, newest: notice, mention: null, lastAt: now, shownAt: -Infinity, timer: null };
      this.groups.set(conversationId, group);
    }
    group.count++;
    group.newest = notice;
    group.mention ??= notice.mention ? notice : null;
    group.lastAt = now;
    if (group.timer) return;
    const show = (g: NoticeGroup) => {
      g.timer = null;
      g.shownAt = this.now();
      this.notify({ ...groupedNotice(g.count, g.newest, g.mention), group: conversationId });
    };
    const wait = group.shownAt + NOTICE_EVERY_MS - now;
    if (wait <= 0) show(group);
    else {
      const waiting = group;
      group.timer = setTimeout(() => this.groups.get(conversationId) === waiting && show(waiting), wait);
    }
  }

  private endGroup(conversationId: string): void {
    const group = this.groups.get(conversationId);
    if (group?.timer) clearTimeout(group.timer);
    this.groups.delete(conversationId);
  }

  /**
   * The backend's counts of the conversations it was asked about at
   * `askedAt` (it counts others' messages after the user's read mark, the
   * same messages this page counts as they arrive). A count that changed here
   * since, and the one of the conversation the user is looking at, stay.
   * `whole` says the counts are of every conversation the user is in: the
   * counts of any other (one they left elsewhere) go.
   */
  counted(counts: ReadonlyMap<string, number>, askedAt: number, looking: string | null, whole = false): void {
    let next: UnreadCounts | null = null;
    const newer = (id: string) => (this.changedAt.get(id) ?? -Infinity) > askedAt;
    for (const [id, n] of counts) {
      if (id === looking || newer(id)) continue;
      if ((this.state.counts[id] ?? 0) === n) continue;
      next ??= { ...this.state.counts };
      if (n > 0) next[id] = n;
      else delete next[id];
    }
    if (whole) {
      for (const id of Object.keys(this.state.counts)) {
        if (counts.has(id) || newer(id)) continue;
        next ??= { ...this.state.counts };
        delete next[id];
      }
    }
    if (next) this.setCounts(next);
  }

  /** The user is no longer in a conversation: its count and notification go. */
  forget(conversationId: string): void {
    this.seen(conversationId);
  }

  /** The user opened, typed in or sent in a conversation, or came back to it on screen. */
  seen(conversationId: string): void {
    this.endGroup(conversationId);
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
