// The conversation list: what one row shows, its order, and keeping the
// newest preview when updates arrive out of order.
import { ownAvatarUrl } from "../backend/avatars";
import { previewText } from "./messages";

export type ConversationKind = "direct" | "group" | "room";

export interface ConversationSummary {
  id: string;
  kind: ConversationKind;
  title: string;
  detail: string;
  avatarUrl: string | null;
  /** The other member of a direct chat. */
  otherUserId: string | null;
  memberCount: number;
  preview: string;
  lastAt: string | null;
}

/** One row of the backend's chat list (`chat_list`). */
export interface ChatListRow {
  id: string;
  kind: string | null;
  title: string | null;
  description: string | null;
  slug?: string | null;
  member_count: number | null;
  other_id: string | null;
  other_name: string | null;
  other_avatar_url: string | null;
  other_status?: string | null;
  other_role?: string | null;
  last_read_at: string | null;
  joined_at: string | null;
  unread_count: number | null;
  message_id: string | null;
  message_body: string | null;
  message_created_at: string | null;
  message_changed_at: string | null;
  message_attachment_name: string | null;
  message_deleted_at: string | null;
  message_sender_id: string | null;
  message_sender_name: string | null;
}

export function kindOf(kind: string | null | undefined): ConversationKind {
  return kind === "group" || kind === "room" ? kind : "direct";
}

/** One list row from the backend's summary of a conversation. */
export function summarize(row: ChatListRow): ConversationSummary {
  const kind = kindOf(row.kind);
  const memberCount = row.member_count ?? 0;
  const newest = row.message_id && row.message_created_at ? row : null;
  const base = {
    id: row.id,
    kind,
    memberCount,
    preview: newest ? previewText({ body: row.message_body, attachment_name: row.message_attachment_name, deleted_at: row.message_deleted_at }) : "",
    lastAt: newest?.message_created_at ?? null,
  };
  if (kind !== "direct") {
    const detail = kind === "room" ? row.description?.trim() || "Topic room" : `${memberCount} ${memberCount === 1 ? "person" : "people"}`;
    return { ...base, title: row.title?.trim() || (kind === "room" ? "Room" : "Group"), detail, avatarUrl: null, otherUserId: null };
  }
  if (!row.other_id) {
    return { ...base, title: row.title?.trim() || "Deleted account", detail: "Account deleted", avatarUrl: null, otherUserId: null };
  }
  return { ...base, title: row.other_name?.trim() || "Trainer", detail: "", avatarUrl: ownAvatarUrl(row.other_avatar_url), otherUserId: row.other_id };
}

/** The latest server time a list row tells of: its newest message's, or when the user joined. */
export function newestTimeOf(row: ChatListRow): string | null {
  return latest([row.message_created_at, row.message_changed_at, row.joined_at]);
}

/** The latest of some ISO times (none when all are missing). */
export function latest(times: ReadonlyArray<string | null | undefined>): string | null {
  let best: string | null = null;
  for (const t of times) if (t && (best === null || Date.parse(t) > Date.parse(best))) best = t;
  return best;
}

/** Newest message first, conversations without messages last; the id breaks ties. */
export function newestFirst(a: ConversationSummary, b: ConversationSummary): number {
  if (a.lastAt !== b.lastAt) {
    if (a.lastAt === null) return 1;
    if (b.lastAt === null) return -1;
    const by = Date.parse(b.lastAt) - Date.parse(a.lastAt);
    if (by !== 0) return by;
  }
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

export function sortConversations(list: readonly ConversationSummary[]): ConversationSummary[] {
  return [...list].sort(newestFirst);
}

/** A conversation with its preview set from a message, unless it already shows a later one. */
export function withPreview(c: ConversationSummary, preview: string, createdAt: string): ConversationSummary {
  if (c.lastAt !== null && Date.parse(c.lastAt) > Date.parse(createdAt)) return c;
  return { ...c, preview, lastAt: createdAt };
}
