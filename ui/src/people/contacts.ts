// The own chats, as the Chats rail lists them and the profile counts them,
// and the direct contacts.
import type { SupabaseClient } from "@supabase/supabase-js";
import { ownAvatarUrl } from "../backend/avatars";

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

interface Conversation {
  id: string;
  kind: string;
  title?: string | null;
}
interface Member {
  conversation_id: string;
  user_id: string;
}
interface Person {
  id: string;
  display_name?: string | null;
  status?: string | null;
  role?: string | null;
  avatar_url?: string | null;
}

export function summarizeChats(me: string, conversations: Conversation[], members: Member[], people: Person[]): ChatSummary {
  const byId = new Map(people.map((p) => [p.id, p]));
  const chats: ChatEntry[] = [];
  const contacts: Contact[] = [];
  for (const c of conversations) {
    if (c.kind !== "direct" && c.kind !== "group") continue;
    const other = c.kind === "direct" ? members.find((m) => m.conversation_id === c.id && m.user_id !== me) : undefined;
    const p = other ? byId.get(other.user_id) : undefined;
    const name = p?.display_name || "Unnamed user";
    const avatarUrl = ownAvatarUrl(p?.avatar_url);
    chats.push(
      c.kind === "group"
        ? { id: c.id, kind: "group", title: c.title || "Group chat", avatarUrl: null }
        : { id: c.id, kind: "direct", title: other ? name : "Deleted account", avatarUrl },
    );
    if (!other) continue;
    contacts.push({
      conversationId: c.id,
      userId: other.user_id,
      name,
      avatarUrl,
      detail: p?.status || p?.role || "Direct chat",
    });
  }
  chats.sort((a, b) => a.title.localeCompare(b.title));
  contacts.sort((a, b) => a.name.localeCompare(b.name));
  return { chats, contacts };
}

export async function loadChatSummary(c: SupabaseClient, me: string): Promise<ChatSummary> {
  const mine = await c.from("conversation_members").select("conversation_id").eq("user_id", me);
  if (mine.error) throw mine.error;
  const ids = (mine.data ?? []).map((r) => String((r as { conversation_id: unknown }).conversation_id));
  if (ids.length === 0) return { chats: [], contacts: [] };
  const [convs, members] = await Promise.all([
    c.from("conversations").select("id, kind, title").in("id", ids),
    c.from("conversation_members").select("conversation_id, user_id").in("conversation_id", ids),
  ]);
  if (convs.error) throw convs.error;
  if (members.error) throw members.error;
  const others = [...new Set(((members.data ?? []) as Member[]).map((m) => m.user_id).filter((id) => id !== me))];
  const people = others.length ? await c.from("profiles").select("id, display_name, status, role, avatar_url").in("id", others) : { data: [], error: null };
  if (people.error) throw people.error;
  return summarizeChats(me, (convs.data ?? []) as Conversation[], (members.data ?? []) as Member[], (people.data ?? []) as Person[]);
}
