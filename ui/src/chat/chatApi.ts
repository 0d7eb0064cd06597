// Team chat's backend operations: the conversation list, a thread, sending,
// the names to mention and starting chats. Each takes the client and the
// signed-in user; failures are thrown as they come, and the screen turns them
// into its sentences. Lists come from the backend's own functions a page at a
// time, so that no request grows with the organisation.
import type { SupabaseClient } from "@supabase/supabase-js";
import { readKeyset } from "../backend/pages";
import { newestTimeOf, summarize, type ChatListRow, type ConversationSummary } from "./conversations";
import { MAX_BODY, MAX_FILE_BYTES, messageFromRow, safeFileName, type ChatMessage } from "./messages";

/** How many messages a thread shows: the newest ones. */
export const THREAD_LIMIT = 500;
/** Conversations per page of the list. */
const LIST_PAGE = 500;
const MESSAGE_COLUMNS =
  "id, conversation_id, sender_id, body, created_at, changed_at, attachment_path, attachment_name, attachment_mime, attachment_size, deleted_at";
const SIGNED_LINK_SECONDS = 3600;

/** A failure whose message is already the sentence to show. */
export class ChatError extends Error {}

/** A conversation as the list holds it, with what the backend counted unread and the newest time it told of. */
export interface ListEntry {
  summary: ConversationSummary;
  unread: number;
  newestAt: string | null;
}

/**
 * The user's conversations, every kind; with `since`, only those that
 * changed after it (what a client that was away reads again).
 */
export async function loadConversations(c: SupabaseClient, since: string | null = null): Promise<ListEntry[]> {
  const rows = await readKeyset<ChatListRow>((after) => c.rpc("chat_list", { after_id: after?.id ?? null, page_size: LIST_PAGE, since }), LIST_PAGE);
  return rows.map((row) => ({ summary: summarize(row), unread: row.unread_count ?? 0, newestAt: newestTimeOf(row) }));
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

/**
 * Rows as the thread shows them, in the order given. Each row names its
 * sender (`sender_name`, `sender_avatar_url`) as the backend's thread and
 * live messages do; `sender` stands in for rows without (the user's own).
 */
export async function buildMessages(
  c: SupabaseClient,
  rows: ReadonlyArray<Record<string, unknown>>,
  sender?: { name: string; avatarUrl: string | null },
): Promise<ChatMessage[]> {
  const paths = rows.map((r) => r.attachment_path).filter((p): p is string => typeof p === "string" && p !== "");
  const links = await signedLinks(c, paths);
  return rows.map((row) => {
    const named = "sender_name" in row ? { name: row.sender_name as string | null, avatarUrl: (row.sender_avatar_url as string | null) ?? null } : sender;
    const path = typeof row.attachment_path === "string" ? row.attachment_path : "";
    return messageFromRow(row, named, links.get(path) ?? null);
  });
}

/** A page of a thread: the newest messages, oldest first, and whether they are all there are. */
export interface ThreadPage {
  messages: ChatMessage[];
  complete: boolean;
}

/** The newest messages of a conversation the user sees, shown oldest first: the thread opens at its end. */
export async function loadThread(c: SupabaseClient, conversationId: string): Promise<ThreadPage> {
  const { data, error } = await c.rpc("thread_messages", { cid: conversationId, page_size: THREAD_LIMIT });
  if (error) throw error;
  const rows = (data ?? []) as Array<Record<string, unknown>>;
  return { messages: await buildMessages(c, [...rows].reverse()), complete: rows.length < THREAD_LIMIT };
}

/**
 * What of a conversation was created or changed after `since`, oldest first;
 * null when there is more than one page of it (read the thread anew instead).
 */
export async function loadThreadSince(c: SupabaseClient, conversationId: string, since: string): Promise<ChatMessage[] | null> {
  const { data, error } = await c.rpc("thread_messages", { cid: conversationId, page_size: THREAD_LIMIT, since });
  if (error) throw error;
  const rows = (data ?? []) as Array<Record<string, unknown>>;
  return rows.length >= THREAD_LIMIT ? null : buildMessages(c, rows);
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
 * the notice that stops the send, if any. `me` names the sender.
 */
export async function sendChatMessage(
  c: SupabaseClient,
  me: { userId: string; name: string; avatarUrl: string | null },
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
      sender_id: me.userId,
      body: body || null,
      attachment_path: path,
      attachment_name: file?.name ?? null,
      attachment_mime: file?.type || null,
      attachment_size: file?.size ?? null,
    })
    .select(MESSAGE_COLUMNS)
    .single();
  if (inserted.error) {
    if (path) await c.storage.from("chat-files").remove([path]);
    throw inserted.error;
  }
  const [message] = await buildMessages(c, [inserted.data as Record<string, unknown>], { name: me.name, avatarUrl: me.avatarUrl });
  return message!;
}

/** The members' names to offer after an at sign, without the user's own. */
export async function loadMentionNames(c: SupabaseClient, conversationId: string, ownName: string): Promise<string[]> {
  const { data, error } = await c.rpc("member_names", { cid: conversationId });
  if (error) throw error;
  const own = ownName.trim().toLowerCase();
  const names = ((data ?? []) as unknown[]).filter((n): n is string => typeof n === "string" && n !== "" && n.toLowerCase() !== own);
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
