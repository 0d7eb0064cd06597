// The own chats as the profile screen counts them, and the direct contacts.
import type { SupabaseClient } from "@supabase/supabase-js";
import { ownAvatarUrl } from "../backend/avatars";

export interface Contact {
  conversationId: string;
  userId: string;
  name: string;
  avatarUrl: string | null;
  detail: string;
}

export interface ChatSummary {
  /** Direct and group conversations. */
  chats: number;
  /** Direct chats that have another member. */
  contacts: Contact[];
}

interface Conversation { id: string; kind: string }
interface Member { conversation_id: string; user_id: string }
interface Person { id: string; display_name?: string | null; status?: string | null; role?: string | null; avatar_url?: string | null }

export function summarizeChats(me: string, conversations: Conversation[], members: Member[], people: Person[]): ChatSummary {
  const byId = new Map(people.map((p) => [p.id, p]));
  const chats = conversations.filter((c) => c.kind === "direct" || c.kind === "group");
  const contacts: Contact[] = [];
  for (const c of chats) {
    if (c.kind !== "direct") continue;
    const other = members.find((m) => m.conversation_id === c.id && m.user_id !== me);
    if (!other) continue;
    const p = byId.get(other.user_id);
    contacts.push({
      conversationId: c.id,
      userId: other.user_id,
      name: p?.display_name || "Unnamed user",
      avatarUrl: ownAvatarUrl(p?.avatar_url),
      detail: p?.status || p?.role || "Direct chat",
    });
  }
  contacts.sort((a, b) => a.name.localeCompare(b.name));
  return { chats: chats.length, contacts };
}

export async function loadChatSummary(c: SupabaseClient, me: string): Promise<ChatSummary> {
  const mine = await c.from("conversation_members").select("conversation_id").eq("user_id", me);
  if (mine.error) throw mine.error;
  const ids = (mine.data ?? []).map((r) => String((r as { conversation_id: unknown }).conversation_id));
  if (ids.length === 0) return { chats: 0, contacts: [] };
  const [convs, members] = await Promise.all([
    c.from("conversations").select("id, kind").in("id", ids),
    c.from("conversation_members").select("conversation_id, user_id").in("conversation_id", ids),
  ]);
  if (convs.error) throw convs.error;
  if (members.error) throw members.error;
  const others = [...new Set(((members.data ?? []) as Member[]).map((m) => m.user_id).filter((id) => id !== me))];
  const people = others.length
    ? await c.from("profiles").select("id, display_name, status, role, avatar_url").in("id", others)
    : { data: [], error: null };
  if (people.error) throw people.error;
  return summarizeChats(me, (convs.data ?? []) as Conversation[], (members.data ?? []) as Member[], (people.data ?? []) as Person[]);
}
