// Team chat's safety operations on the backend: blocks, the send state of a
// conversation, reports, and removing or hiding messages. Failures are thrown
// as ChatError with the sentence to show.
import type { SupabaseClient } from "@supabase/supabase-js";
import { backendMessage, errorText, type SchemaArea } from "../backend";
import { ChatError } from "./chatApi";
import { checkReport, sendStateOf, type ReportReason, type SendState } from "./safety";

export interface BlockedPerson {
  userId: string;
  name: string;
}

const fail = (error: unknown, fallback: string, area: SchemaArea = "safety") => new ChatError(backendMessage(error, fallback, area));

/** The people the user blocked, in the order of the blocks; none when the backend has no blocks. */
export async function loadBlocked(c: SupabaseClient): Promise<BlockedPerson[]> {
  const { data, error } = await c.rpc("blocked_people");
  if (error) {
    if (/does not exist|schema cache/i.test(errorText(error))) return [];
    throw fail(error, "Could not load blocked people.");
  }
  return ((data ?? []) as Array<{ blocked_id: string; display_name: string | null }>).map((b) => ({
    userId: b.blocked_id,
    name: b.display_name?.trim() || "Trainer",
  }));
}

export async function block(c: SupabaseClient, me: string, other: string): Promise<void> {
  if (other === me) throw new ChatError("You cannot block yourself.");
  const { error } = await c.from("blocks").insert({ blocker_id: me, blocked_id: other });
  if (error && !/duplicate key/i.test(errorText(error))) throw fail(error, "Could not update that block.");
}

export async function unblock(c: SupabaseClient, me: string, other: string): Promise<void> {
  const { error } = await c.from("blocks").delete().eq("blocker_id", me).eq("blocked_id", other);
  if (error) throw fail(error, "Could not update that block.");
}

/** Whether the user may send in a conversation now, with `blockedByMe` the current blocks. */
export async function loadSendState(c: SupabaseClient, me: string, conversationId: string, blockedByMe: (userId: string) => boolean): Promise<SendState> {
  let row = await c.from("conversations").select("id, kind, muted").eq("id", conversationId).maybeSingle();
  if (row.error && errorText(row.error).includes("muted")) row = await c.from("conversations").select("id, kind").eq("id", conversationId).maybeSingle();
  if (row.error) throw fail(row.error, "Could not check this chat.");
  const conversation = row.data as { kind: string; muted?: boolean | null } | null;
  if (!conversation) return "open";
  const kind = conversation.kind === "direct" || conversation.kind === "room" ? conversation.kind : "group";
  let otherMember: string | null = null;
  if (kind === "direct") {
    const members = await c.from("conversation_members").select("user_id").eq("conversation_id", conversationId);
    if (members.error) throw fail(members.error, "Could not check this chat.");
    otherMember = (members.data as Array<{ user_id: string }>).find((m) => m.user_id !== me)?.user_id ?? null;
  }
  return sendStateOf({
    kind,
    muted: conversation.muted === true,
    otherMember,
    blockedByMe,
    blocksMe: async () => {
      const { data, error } = await c.rpc("direct_send_blocked", { cid: conversationId });
      if (error) throw fail(error, "Could not check this chat.");
      return data === true;
    },
  });
}

export async function reportMessage(
  c: SupabaseClient,
  me: string,
  message: { id: string; senderId: string | null },
  reason: ReportReason,
  note: string,
): Promise<void> {
  const checked = checkReport(note, message.senderId, me);
  if ("error" in checked) throw new ChatError(checked.error);
  const { error } = await c.rpc("report_message", { target: message.id, report_reason: reason, report_note: checked.note });
  if (error) throw fail(error, "Could not send that report.");
}

/**
 * Removes one of the user's messages for everyone, then the files it held.
 * A file that cannot be removed stays behind unreachable; that is only logged.
 */
export async function deleteOwnMessage(c: SupabaseClient, messageId: string): Promise<void> {
  const { data, error } = await c.rpc("delete_own_message", { message_id: messageId });
  if (error) throw fail(error, "Could not delete that message.");
  const byBucket = new Map<string, string[]>();
  for (const o of Array.isArray(data) ? (data as Array<{ bucket?: unknown; path?: unknown }>) : [])
    if (typeof o.bucket === "string" && typeof o.path === "string") (byBucket.get(o.bucket) ?? byBucket.set(o.bucket, []).get(o.bucket)!).push(o.path);
  await Promise.all(
    [...byBucket].map(async ([bucket, paths]) => {
      const removed = await c.storage.from(bucket).remove(paths);
      if (removed.error) console.error(`Could not remove ${paths.length} file(s) from ${bucket}:`, errorText(removed.error));
    }),
  );
}

export async function hideMessages(c: SupabaseClient, conversationId: string, ids: string[]): Promise<void> {
  const { error } = await c.rpc("hide_messages", { cid: conversationId, message_ids: ids });
  if (error) throw fail(error, "Could not delete those messages.", "hidden");
}

export async function clearConversation(c: SupabaseClient, conversationId: string): Promise<void> {
  const { error } = await c.rpc("clear_conversation", { cid: conversationId });
  if (error) throw fail(error, "Could not clear this chat.", "hidden");
}
