// Team chat's backend operations: the conversation list, a thread, sending,
// the names to mention and starting chats. Each takes the client and the
// signed-in user; failures are thrown as they come, and the screen turns them
// into its sentences.
import type { SupabaseClient } from "@supabase/supabase-js";
import { errorText, isMissingSchema } from "../backend";
import { kindOf, sortConversations, summarize, type ConversationRow, type ConversationSummary, type MemberProfile } from "./conversations";
import { MAX_BODY, MAX_FILE_BYTES, messageFromRow, previewText, safeFileName, type ChatMessage } from "./messages";

/** What the user hid of one conversation: everything up to a time, and single messages. */
export interface HiddenState {
  clearedAt: string | null;
  hiddenIds: string[];
}

/** How many messages a thread shows: the newest ones. */
export const THREAD_LIMIT = 500;
const MESSAGE_COLUMNS = "id, conversation_id, sender_id, body, created_at, attachment_path, attachment_name, attachment_mime, attachment_size";
const SIGNED_LINK_SECONDS = 3600;

/** A failure whose message is already the sentence to show. */
export class ChatError extends Error {}

type Rows = { data: unknown; error: unknown };

/** Runs `full`; when the backend lacks `column`, runs `without` instead. Throws a failure. */
async function readRows(full: () => PromiseLike<Rows>, column: string, without: () => PromiseLike<Rows>): Promise<unknown[]> {
  let result = await full();
  if (result.error && errorText(result.error).includes(column)) result = await without();
  if (result.error) throw result.error;
  return (result.data ?? []) as unknown[];
}

/** The user's hidden state by conversation; a failed read hides nothing. */
export async function loadHiddenState(c: SupabaseClient, me: string, conversationId?: string): Promise<Map<string, HiddenState>> {
  const cleared = c.from("conversation_members").select("conversation_id, cleared_at").eq("user_id", me);
  const hidden = c.from("hidden_messages").select("conversation_id, message_id").eq("user_id", me);
  const [clearedRows, hiddenRows] = await Promise.all(
    conversationId ? [cleared.eq("conversation_id", conversationId), hidden.eq("conversation_id", conversationId)] : [cleared, hidden],
  );
  const state = new Map<string, HiddenState>();
  const entry = (id: string) => state.get(id) ?? state.set(id, { clearedAt: null, hiddenIds: [] }).get(id)!;
  if (clearedRows.error || hiddenRows.error) return state;
  for (const row of clearedRows.data as Array<{ conversation_id: string; cleared_at: string | null }>) entry(row.conversation_id).clearedAt = row.cleared_at;
  for (const row of hiddenRows.data as Array<{ conversation_id: string; message_id: string }>) entry(row.conversation_id).hiddenIds.push(row.message_id);
  return state;
}

/** Messages of one conversation that the user has not hidden. */
function visibleMessages(c: SupabaseClient, columns: string, conversationId: string, hidden: HiddenState | undefined) {
  let query = c.from("messages").select(columns).eq("conversation_id", conversationId);
  if (hidden?.clearedAt) query = query.gt("created_at", hidden.clearedAt);
  if (hidden?.hiddenIds.length) query = query.not("id", "in", `(${hidden.hiddenIds.join(",")})`);
  return query.order("created_at", { ascending: false });
}

async function profilesOf(c: SupabaseClient, ids: string[]): Promise<Map<string, MemberProfile>> {
  if (ids.length === 0) return new Map();
  const { data, error } = await c.from("profiles").select("id, display_name, avatar_url").in("id", ids);
  if (error) throw error;
  return new Map((data as MemberProfile[]).map((p) => [p.id, p]));
}

/** The user's conversations, newest message first. */
export async function loadConversations(c: SupabaseClient, me: string): Promise<ConversationSummary[]> {
  const [mine, hidden, previews] = await Promise.all([
    c.from("conversation_members").select("conversation_id").eq("user_id", me),
    loadHiddenState(c, me),
    c.rpc("conversation_previews"),
  ]);
  if (mine.error) throw mine.error;
  const ids = (mine.data as Array<{ conversation_id: string }>).map((r) => r.conversation_id);
  if (ids.length === 0) return [];

  const [rows, members, newest] = await Promise.all([
    readRows(
      () => c.from("conversations").select("id, kind, title, description").in("id", ids),
      "description",
      () => c.from("conversations").select("id, kind, title").in("id", ids),
    ) as Promise<ConversationRow[]>,
    c.from("conversation_members").select("conversation_id, user_id").in("conversation_id", ids),
    newestMessages(c, previews, ids, hidden),
  ]);
  if (members.error) throw members.error;
  const membersOf = new Map<string, string[]>();
  for (const m of members.data as Array<{ conversation_id: string; user_id: string }>)
    (membersOf.get(m.conversation_id) ?? membersOf.set(m.conversation_id, []).get(m.conversation_id)!).push(m.user_id);
  const others = [...new Set([...membersOf.values()].flat().filter((id) => id !== me))];
  const profiles = await profilesOf(c, others);
  return sortConversations(rows.map((row) => summarize(me, row, membersOf.get(row.id) ?? [], profiles, newest.get(row.id) ?? null)));
}

type Newest = { preview: string; createdAt: string };
type PreviewRow = { conversation_id: string; body: string | null; created_at: string; attachment_name: string | null; deleted_at: string | null };

/**
 * The newest visible message of each conversation from the answer of
 * `conversation_previews`; a backend without that function is asked once
 * per conversation.
 */
async function newestMessages(c: SupabaseClient, previews: Rows, ids: string[], hidden: Map<string, HiddenState>): Promise<Map<string, Newest>> {
  if (!previews.error) {
    const rows = (previews.data ?? []) as PreviewRow[];
    return new Map(rows.map((row) => [row.conversation_id, { preview: previewText(row), createdAt: row.created_at }]));
  }
  if (!isMissingSchema(previews.error)) throw previews.error;
  const each = await Promise.all(ids.map((id) => newestMessage(c, id, hidden.get(id))));
  const found = new Map<string, Newest>();
  ids.forEach((id, i) => each[i] && found.set(id, each[i]));
  return found;
}

async function newestMessage(c: SupabaseClient, conversationId: string, hidden: HiddenState | undefined) {
  const found = await readRows(
    () => visibleMessages(c, "body, created_at, attachment_name, deleted_at", conversationId, hidden).limit(1),
    "deleted_at",
    () => visibleMessages(c, "body, created_at, attachment_name", conversationId, hidden).limit(1),
  );
  const row = (found as Array<{ body: string | null; created_at: string; attachment_name: string | null; deleted_at?: string | null }>)[0];
  return row ? { preview: previewText(row), createdAt: row.created_at } : null;
}

/** Signed links of attachment paths, by path; a path that cannot be signed has none. */
async function signedLinks(c: SupabaseClient, paths: string[]): Promise<Map<string, string>> {
  if (paths.length === 0) return new Map();
  const { data, error } = await c.storage.from("chat-files").createSignedUrls(paths, SIGNED_LINK_SECONDS);
  if (error || !data) return new Map();
  const links = new Map<string, string>();
  for (const d of data) if (d.path && d.signedUrl) links.set(d.path, d.signedUrl);
  return links;
}

/** Stored rows as the thread shows them, oldest first. */
export async function buildMessages(c: SupabaseClient, rows: Array<Record<string, unknown>>): Promise<ChatMessage[]> {
  const senders = [...new Set(rows.map((r) => r.sender_id).filter((id): id is string => typeof id === "string" && id !== ""))];
  const paths = rows.map((r) => r.attachment_path).filter((p): p is string => typeof p === "string" && p !== "");
  const [profiles, links] = await Promise.all([profilesOf(c, senders), signedLinks(c, paths)]);
  return rows.map((row) => {
    const profile = profiles.get(String(row.sender_id));
    const path = typeof row.attachment_path === "string" ? row.attachment_path : "";
    return messageFromRow(row, profile && { name: profile.display_name, avatarUrl: profile.avatar_url }, links.get(path) ?? null);
  });
}

/**
 * The newest messages of a conversation the user has not hidden, shown
 * oldest first: the thread opens at its end, so the newest are the ones
 * it needs.
 */
export async function loadThread(c: SupabaseClient, me: string, conversationId: string): Promise<ChatMessage[]> {
  const hidden = (await loadHiddenState(c, me, conversationId)).get(conversationId);
  const rows = await readRows(
    () => visibleMessages(c, `${MESSAGE_COLUMNS}, deleted_at`, conversationId, hidden).limit(THREAD_LIMIT),
    "deleted_at",
    () => visibleMessages(c, MESSAGE_COLUMNS, conversationId, hidden).limit(THREAD_LIMIT),
  );
  return buildMessages(c, (rows as Array<Record<string, unknown>>).reverse());
}

export interface OutgoingFile {
  name: string;
  type: string;
  size: number;
  data: Blob;
}

/**
 * Stores a message, with its file uploaded first (and removed again when the
 * message cannot be stored). `canSend` reads the send state again and gives
 * the notice that stops the send, if any.
 */
export async function sendChatMessage(
  c: SupabaseClient,
  me: string,
  conversationId: string,
  text: string,
  file: OutgoingFile | null,
  canSend: () => Promise<string | null>,
): Promise<ChatMessage> {
  const body = text.trim();
  if (!body && !file) throw new ChatError("Write a message or choose a file.");
  if ([...body].length > MAX_BODY) throw new ChatError("Messages are limited to 4000 characters.");
  if (file && file.size > MAX_FILE_BYTES) throw new ChatError("Files must be 25 MB or smaller.");
  const notice = await canSend();
  if (notice) throw new ChatError(notice);

  let path: string | null = null;
  if (file) {
    path = `${conversationId}/${crypto.randomUUID()}/${safeFileName(file.name)}`;
    const uploaded = await c.storage.from("chat-files").upload(path, file.data, { contentType: file.type || "application/octet-stream", upsert: false });
    if (uploaded.error) throw uploaded.error;
  }
  const inserted = await c
    .from("messages")
    .insert({
      conversation_id: conversationId,
      sender_id: me,
      body: body || null,
      attachment_path: path,
      attachment_name: file?.name ?? null,
      attachment_mime: file?.type || null,
      attachment_size: file?.size ?? null,
    })
    .select(`${MESSAGE_COLUMNS}, deleted_at`)
    .single();
  if (inserted.error) {
    if (path) await c.storage.from("chat-files").remove([path]);
    throw inserted.error;
  }
  const [message] = await buildMessages(c, [inserted.data as Record<string, unknown>]);
  return message!;
}

/** The members' names to offer after an at sign, without the user's own. */
export async function loadMentionNames(c: SupabaseClient, conversationId: string, ownName: string): Promise<string[]> {
  const members = await c.from("conversation_members").select("user_id").eq("conversation_id", conversationId).limit(300);
  if (members.error) throw members.error;
  const ids = (members.data as Array<{ user_id: string }>).map((m) => m.user_id);
  const profiles = await profilesOf(c, ids);
  const own = ownName.trim().toLowerCase();
  const names = [...profiles.values()].map((p) => p.display_name?.trim() ?? "").filter((n) => n && n.toLowerCase() !== own);
  return [...new Set(names)];
}

async function started(call: PromiseLike<{ data: unknown; error: unknown }>, fallback: string): Promise<string> {
  const { data, error } = await call;
  if (error) throw error;
  if (typeof data !== "string" || !data) throw new ChatError(fallback);
  return data;
}

export const startDirectChat = (c: SupabaseClient, email: string) => started(c.rpc("start_direct_chat", { other_email: email }), "Could not start that chat.");
export const startGroupChat = (c: SupabaseClient, title: string, emails: string[]) =>
  started(c.rpc("start_group_chat", { group_title: title, member_emails: emails }), "Could not create that group.");
export const startLeaderChat = (c: SupabaseClient, other: string) => started(c.rpc("start_leader_chat", { other }), "Could not start that chat.");

export { kindOf };
