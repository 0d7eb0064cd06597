// The own chats, as the Chats rail lists them and the profile counts them,
// and the direct contacts.
import type { SupabaseClient } from "@supabase/supabase-js";
import { ownAvatarUrl } from "../backend/avatars";
import { readKeyset } from "../backend/pages";
import type { ChatListRow } from "../chat/conversations";

export interface Contact {
  conversationId: string;
  userId: string;
  name: string;
  avatarUrl: string | null;
  detail: string;
}

/** One direct or group chat of the user. */
export interface ChatEntry {
  id: string;
  kind: "direct" | "group";
  /** The group's title, or the other person's name in a direct chat. */
  title: string;
  avatarUrl: string | null;
}

export interface ChatSummary {
  /** Direct and group conversations, by title. */
  chats: ChatEntry[];
  /** Direct chats that have another member. */
  contacts: Contact[];
}

const PAGE = 500;

export function summarizeChats(rows: readonly ChatListRow[]): ChatSummary {
  const chats: ChatEntry[] = [];
  const contacts: Contact[] = [];
  for (const c of rows) {
    if (c.kind !== "direct" && c.kind !== "group") continue;
    const name = c.other_name || "Unnamed user";
    const avatarUrl = ownAvatarUrl(c.other_avatar_url);
    chats.push(
      c.kind === "group"
        ? { id: c.id, kind: "group", title: c.title || "Group chat", avatarUrl: null }
        : { id: c.id, kind: "direct", title: c.other_id ? name : "Deleted account", avatarUrl },
    );
    if (!c.other_id) continue;
    contacts.push({
      conversationId: c.id,
      userId: c.other_id,
      name,
      avatarUrl,
      detail: c.other_status || c.other_role || "Direct chat",
    });
  }
  chats.sort((a, b) => a.title.localeCompare(b.title));
  contacts.sort((a, b) => a.name.localeCompare(b.name));
  return { chats, contacts };
}

export async function loadChatSummary(c: SupabaseClient): Promise<ChatSummary> {
  const rows = await readKeyset<ChatListRow>((after) => c.rpc("chat_list", { after_id: after?.id ?? null, page_size: PAGE }), PAGE);
  return summarizeChats(rows);
}
