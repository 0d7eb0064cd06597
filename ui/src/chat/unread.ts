// Unread counts, notifications for new messages, quiet chats and where a
// notification click leads.
import { mentionsName } from "./mentions";

export type UnreadCounts = Record<string, number>;

export const unreadKey = (userId: string) => `tallowin.unread.${userId}`;
export const quietKey = (userId: string) => `tallowin.quiet-chats.${userId}`;
/** Raised on the page whenever a set of quiet chats changes. */
export const QUIET_EVENT = "tallowin-quiet-chats";

/** Stored counts; anything but an object of numbers reads as none. */
export function parseUnread(text: string | null): UnreadCounts {
  try {
    const value: unknown = text === null ? null : JSON.parse(text);
    if (!value || typeof value !== "object" || Array.isArray(value)) return {};
    const counts: UnreadCounts = {};
    for (const [id, n] of Object.entries(value)) if (typeof n === "number" && Number.isFinite(n)) counts[id] = n;
    return counts;
  } catch {
    return {};
  }
}

/** Stored quiet chats; non-text items are ignored. */
export function parseQuiet(text: string | null): Set<string> {
  try {
    const value: unknown = text === null ? null : JSON.parse(text);
    return new Set(Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : []);
  } catch {
    return new Set();
  }
}

/** Where the user is, for deciding whether a new message is being seen. */
export interface Attention {
  /** The page is visible and focused, and so is its window. */
  foreground: boolean;
  /** The conversation whose thread is on screen: on the Chats screen, or a room's chat beside its page. */
  onScreen: string | null;
}

export function isLookingAt(a: Attention, conversationId: string): boolean {
  return a.foreground && a.onScreen === conversationId;
}

export interface NewMessage {
  id: string;
  conversationId: string;
  senderName: string;
  senderAvatarUrl: string | null;
  body: string;
  preview: string;
}

export interface MessageNotice {
  title: string;
  text: string;
  target: string;
  person: { name: string; avatarUrl: string | null };
  /** Whether the message mentions the user. */
  mention: boolean;
  /** The conversation's one notification, which a later message of it updates. */
  group?: string;
}

/**
 * What a new message from someone else does: the counts afterwards, and the
 * notification to show, if any. Nothing happens while the user looks at it;
 * quiet chats count but notify only on a mention of the user.
 */
export function arrive(
  counts: UnreadCounts,
  m: NewMessage,
  looking: boolean,
  quiet: boolean,
  mention: { names: readonly string[]; ownName: string },
): { counts: UnreadCounts; notice: MessageNotice | null } {
  if (looking) return { counts, notice: null };
  const next = { ...counts, [m.conversationId]: (counts[m.conversationId] ?? 0) + 1 };
  const mentioned = mention.ownName.trim() !== "" && mentionsName(m.body, mention.names, mention.ownName);
  if (!mentioned && quiet) return { counts: next, notice: null };
  const sender = m.senderName.trim();
  return {
    counts: next,
    notice: {
      title: mentioned ? `${sender || "Someone"} mentioned you` : sender || "Tallowin",
      text: m.preview,
      target: `chat:${m.conversationId}:${m.id}`,
      person: { name: sender || "Someone", avatarUrl: m.senderAvatarUrl },
      mention: mentioned,
    },
  };
}

/**
 * The one notification of `count` messages of a conversation since it was
 * last seen: the newest one's, with their number when there are several; a
 * mention among them keeps the title of whoever mentioned the user.
 */
export function groupedNotice(count: number, newest: MessageNotice, mention: MessageNotice | null): MessageNotice {
  const text = count === 1 ? newest.text : `${count} new messages · ${newest.text}`;
  return { ...newest, title: mention?.title ?? newest.title, text, mention: mention !== null };
}

/** The sum of the positive counts of `ids`, or of every stored count. */
export function total(counts: UnreadCounts, ids?: Iterable<string>): number {
  const pick = ids ? [...ids].map((id) => counts[id] ?? 0) : Object.values(counts);
  return pick.reduce((sum, n) => sum + (n > 0 ? n : 0), 0);
}

export type ClickTarget =
  | { kind: "local"; chat: string }
  | { kind: "chat"; conversationId: string; messageId: string | null }
  | { kind: "desk"; section: "tasks" | "schedule"; itemId: string | null };

/** A notification's target; null for anything else. */
export function parseTarget(target: string): ClickTarget | null {
  if (target.startsWith("local:") && target.length > 6) return { kind: "local", chat: target.slice(6) };
  const chat = /^chat:([^:]+)(?::(.+))?$/.exec(target);
  if (chat) return { kind: "chat", conversationId: chat[1]!, messageId: chat[2] ?? null };
  const desk = /^desk:(tasks|schedule)(?::(.+))?$/.exec(target);
  if (desk) return { kind: "desk", section: desk[1] as "tasks" | "schedule", itemId: desk[2] ?? null };
  return null;
}
