// The conversation list: what one row shows, its order, and keeping the
// newest preview when updates arrive out of order.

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

export interface ConversationRow {
  id: string;
  kind: string | null;
  title: string | null;
  description?: string | null;
}

export interface MemberProfile {
  id: string;
  display_name: string | null;
  avatar_url: string | null;
}

export function kindOf(kind: string | null | undefined): ConversationKind {
  return kind === "group" || kind === "room" ? kind : "direct";
}

/**
 * One list row. `members` are the conversation's member ids in the order the
 * backend gave them; `profiles` those of the members other than the user.
 */
export function summarize(
  me: string,
  row: ConversationRow,
  members: readonly string[],
  profiles: ReadonlyMap<string, MemberProfile>,
  newest: { preview: string; createdAt: string } | null,
): ConversationSummary {
  const kind = kindOf(row.kind);
  const base = {
    id: row.id,
    kind,
    memberCount: members.length,
    preview: newest?.preview ?? "",
    lastAt: newest?.createdAt ?? null,
  };
  if (kind !== "direct") {
    const detail = kind === "room" ? row.description?.trim() || "Topic room" : `${members.length} ${members.length === 1 ? "person" : "people"}`;
    return { ...base, title: row.title?.trim() || (kind === "room" ? "Room" : "Group"), detail, avatarUrl: null, otherUserId: null };
  }
  const other = members.find((id) => id !== me) ?? null;
  if (!other) {
    return { ...base, title: row.title?.trim() || "Deleted account", detail: "Account deleted", avatarUrl: null, otherUserId: null };
  }
  const profile = profiles.get(other);
  return {
    ...base,
    title: profile?.display_name?.trim() || "Trainer",
    detail: "",
    avatarUrl: profile?.avatar_url ?? null,
    otherUserId: other,
  };
}

/** Newest message first; conversations without messages last. */
export function sortConversations(list: readonly ConversationSummary[]): ConversationSummary[] {
  return [...list].sort((a, b) => {
    if (a.lastAt === b.lastAt) return 0;
    if (a.lastAt === null) return 1;
    if (b.lastAt === null) return -1;
    return Date.parse(b.lastAt) - Date.parse(a.lastAt);
  });
}

/**
 * The list with a conversation's preview set from a message, unless the
 * list already holds a later one; re-sorted. Null when the conversation is
 * not in the list (the caller reloads it).
 */
export function withPreview(list: readonly ConversationSummary[], conversationId: string, preview: string, createdAt: string): ConversationSummary[] | null {
  const found = list.find((c) => c.id === conversationId);
  if (!found) return null;
  if (found.lastAt !== null && Date.parse(found.lastAt) > Date.parse(createdAt)) return [...list];
  return sortConversations(list.map((c) => (c.id === conversationId ? { ...c, preview, lastAt: createdAt } : c)));
}
