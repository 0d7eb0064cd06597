// Rooms on the backend: the list, one room's detail, joining and leaving, and
// sending the room's form. Failures are thrown as ChatError with the sentence
// to show; a backend without the room columns or tables reads as having none.
import type { SupabaseClient } from "@supabase/supabase-js";
import { backendMessage, errorText, isMissingSchema, ownAvatarUrl } from "../backend";
import { readRange } from "../backend/pages";
import { ChatError } from "../chat/chatApi";
import { parseForm, type Answers, type RoomForm } from "./forms";

export interface RoomSummary {
  id: string;
  title: string;
  description: string;
  slug: string | null;
  joined: boolean;
}

export interface Submission {
  id: string;
  answers: Answers;
  createdAt: string;
}

export interface RoomLink {
  id: string;
  title: string;
  url: string;
}

export interface RoomMember {
  id: string;
  name: string;
  avatarUrl: string | null;
}

export interface RoomDetail {
  page: string;
  pageUpdatedAt: string | null;
  form: RoomForm | null;
  submissions: Submission[];
  links: RoomLink[];
  /** The first members in name order; `memberCount` says how many there are in all. */
  members: RoomMember[];
  memberCount: number;
  /** Where the next page of members starts, or null when all are shown. */
  moreMembers: MemberCursor | null;
}

/** The last member of a page, from which the next page goes on. */
export interface MemberCursor {
  sortKey: string;
  id: string;
}

/** Members per page of a room's member list. */
export const MEMBER_PAGE = 100;

const fail = (error: unknown, fallback: string) => new ChatError(backendMessage(error, fallback, "rooms"));
const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");

type RoomRow = { id: string; title: string | null; description: string | null; slug?: string | null };

const byTitle = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** Rooms as the list shows them: the user's own first, then by title as people read it ("Topic 2" before "Topic 10"). */
export function sortRooms(rooms: readonly RoomSummary[]): RoomSummary[] {
  return [...rooms].sort((a, b) => Number(b.joined) - Number(a.joined) || byTitle.compare(a.title, b.title) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

/** Every room, page by page, and which of them the user joined; in the list's order. */
export async function loadRooms(c: SupabaseClient, me: string): Promise<RoomSummary[]> {
  const read = (columns: string) =>
    readRange<RoomRow>((from, to) => c.from("conversations").select(columns).eq("kind", "room").order("title").order("id").range(from, to) as never);
  let rows: RoomRow[];
  try {
    rows = await read("id, title, description, slug").catch((error: unknown) => {
      if (errorText(error).includes("slug")) return read("id, title, description");
      throw error;
    });
  } catch (error) {
    if (/description|does not exist|schema cache/i.test(errorText(error))) return [];
    throw fail(error, "Could not load rooms.");
  }
  let mine: Array<{ conversation_id: string }>;
  try {
    mine = await readRange((from, to) => c.from("conversation_members").select("conversation_id").eq("user_id", me).order("conversation_id").range(from, to));
  } catch (error) {
    throw fail(error, "Could not load rooms.");
  }
  const joined = new Set(mine.map((m) => m.conversation_id));
  return sortRooms(
    rows.map((r) => ({
      id: r.id,
      title: text(r.title) || "Room",
      description: text(r.description) || "Topic room",
      slug: text(r.slug) || null,
      joined: joined.has(r.id),
    })),
  );
}

export async function loadRoomDetail(c: SupabaseClient, me: string, roomId: string): Promise<RoomDetail> {
  const row = await c.from("conversations").select("page, page_updated_at, form").eq("id", roomId).maybeSingle();
  let page = "";
  let pageUpdatedAt: string | null = null;
  let form: RoomForm | null = null;
  if (row.error) {
    if (!/page|form|does not exist|schema cache/i.test(errorText(row.error))) throw fail(row.error, "Could not load this room.");
  } else if (row.data) {
    const r = row.data as { page: string | null; page_updated_at: string | null; form: unknown };
    page = r.page ?? "";
    pageUpdatedAt = r.page_updated_at;
    form = parseForm(r.form);
  }

  const [links, members, count, submissions] = await Promise.all([
    readRange<{ id: string; title: string | null; url: string }>((from, to) =>
      c.from("room_resources").select("id, title, url").eq("conversation_id", roomId).order("created_at").order("id").range(from, to),
    ).then(
      (data) => ({ data, error: null }),
      (error: unknown) => ({ data: null, error }),
    ),
    loadRoomMembers(c, roomId, null).then(
      (page) => ({ page, error: null }),
      (error: unknown) => ({ page: null, error }),
    ),
    c.from("conversation_members").select("user_id", { count: "exact", head: true }).eq("conversation_id", roomId),
    form
      ? c.from("room_submissions").select("id, answers, created_at").eq("conversation_id", roomId).eq("user_id", me).order("created_at", { ascending: false })
      : Promise.resolve({ data: [], error: null }),
  ]);
  if (links.error && !isMissingSchema(links.error)) throw fail(links.error, "Could not load this room.");
  if (members.error || !members.page) throw fail(members.error, "Could not load this room.");
  if (count.error) throw fail(count.error, "Could not load this room.");

  return {
    page,
    pageUpdatedAt,
    form,
    submissions: submissions.error ? [] : (submissions.data as Array<{ id: string; answers: unknown; created_at: string }>).map(submissionOf),
    links: (links.data ?? []).map((l) => ({ id: l.id, title: text(l.title) || l.url, url: l.url })),
    members: members.page.members,
    memberCount: count.count ?? members.page.members.length,
    moreMembers: members.page.next,
  };
}

/** One page of a room's members in name order, from `after` (the start when null). */
export async function loadRoomMembers(
  c: SupabaseClient,
  roomId: string,
  after: MemberCursor | null,
): Promise<{ members: RoomMember[]; next: MemberCursor | null }> {
  const { data, error } = await c.rpc("room_members", { room: roomId, after_key: after?.sortKey ?? null, after_id: after?.id ?? null, page_size: MEMBER_PAGE });
  if (error) throw error;
  const rows = (data ?? []) as Array<{ id: string; display_name: string | null; avatar_url: string | null; sort_key: string }>;
  const last = rows.at(-1);
  return {
    members: rows.map((p) => ({ id: p.id, name: text(p.display_name) || "Trainer", avatarUrl: ownAvatarUrl(p.avatar_url) })),
    next: rows.length === MEMBER_PAGE && last ? { sortKey: last.sort_key, id: last.id } : null,
  };
}

function submissionOf(row: { id: string; answers: unknown; created_at: string }): Submission {
  const answers: Answers = {};
  if (row.answers && typeof row.answers === "object")
    for (const [k, v] of Object.entries(row.answers as Record<string, unknown>)) if (typeof v === "string") answers[k] = v;
  return { id: row.id, answers, createdAt: row.created_at };
}

export async function joinRoom(c: SupabaseClient, roomId: string): Promise<void> {
  const { error } = await c.rpc("join_room", { room_id: roomId });
  if (error) throw fail(error, "Could not join that room.");
}

export async function leaveRoom(c: SupabaseClient, roomId: string): Promise<void> {
  const { error } = await c.rpc("leave_room", { room_id: roomId });
  if (error) throw fail(error, "Could not leave that room.");
}

export async function submitForm(c: SupabaseClient, me: string, roomId: string, answers: Answers): Promise<Submission> {
  const { data, error } = await c.from("room_submissions").insert({ conversation_id: roomId, user_id: me, answers }).select("id, answers, created_at").single();
  if (error) throw fail(error, "Could not send that in.");
  return submissionOf(data as { id: string; answers: unknown; created_at: string });
}

/** A link's host without a leading "www.", or the whole address when it cannot be read. */
export function linkHost(url: string): string {
  try {
    return new URL(url).host.replace(/^www\./, "") || url;
  } catch {
    return url;
  }
}
