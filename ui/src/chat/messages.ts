// Rules of one team chat message, as the thread and the list show it.
import { ownAvatarUrl } from "../backend/avatars";

/** A message in a thread. Pending ones were sent here and not yet stored. */
export interface ChatMessage {
  id: string;
  conversationId: string;
  senderId: string | null;
  senderName: string;
  senderAvatarUrl: string | null;
  body: string;
  createdAt: string;
  deleted: boolean;
  attachmentUrl: string | null;
  attachmentName: string | null;
  attachmentMime: string | null;
  attachmentSize: number | null;
  pending?: boolean;
}

/** The longest message, in characters, and the largest file, in bytes. */
export const MAX_BODY = 4000;
export const MAX_FILE_BYTES = 26_214_400;

/** The id of a message made here before the backend has confirmed it. */
export function pendingId(): string {
  return `local-${crypto.randomUUID()}`;
}

/** What the list shows of a message. */
export function previewText(m: {
  deleted?: boolean;
  deleted_at?: string | null;
  body: string | null;
  attachmentName?: string | null;
  attachment_name?: string | null;
}): string {
  if (m.deleted || m.deleted_at) return "Message deleted";
  const body = (m.body ?? "").trim();
  if (body) return body;
  return m.attachmentName || m.attachment_name || "Attachment";
}

/** "512 B", "3 KB" (rounded up), "2.5 MB". */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.ceil(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

/**
 * The name an attachment is stored under in the chat-files bucket: each
 * character (a whole emoji, not its halves) other than the few kept becomes
 * one "_", and the result is cut to 120 characters.
 */
export function safeFileName(name: string): string {
  const last = name.split(/[/\\]/).pop() || "file";
  const safe = [...last.replace(/[^A-Za-z0-9_. ()-]/gu, "_")].slice(0, 120).join("");
  return safe || "file";
}

/** Images are shown in the bubble, except SVG, which stays a download. */
export function isInlineImage(mime: string | null): boolean {
  return !!mime && mime.startsWith("image/") && mime !== "image/svg+xml";
}

/** Whether two times fall in the same whole minute since the epoch. */
export function sameMinute(a: string, b: string): boolean {
  return Math.floor(Date.parse(a) / 60_000) === Math.floor(Date.parse(b) / 60_000);
}

/** Whether a message holds the search text (trimmed, any case). */
export function matchesSearch(m: ChatMessage, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  const text = m.deleted ? "message deleted" : `${m.body} ${m.attachmentName ?? ""}`;
  return text.toLowerCase().includes(q);
}

/** A stored row as the thread shows it. */
export function messageFromRow(
  row: Record<string, unknown>,
  sender: { name: string | null; avatarUrl: string | null } | undefined,
  signedUrl: string | null,
): ChatMessage {
  const deleted = typeof row.deleted_at === "string" && row.deleted_at !== "";
  const senderId = typeof row.sender_id === "string" && row.sender_id ? row.sender_id : null;
  const text = (key: string) => (typeof row[key] === "string" && row[key] !== "" ? (row[key] as string) : null);
  return {
    id: String(row.id),
    conversationId: String(row.conversation_id),
    senderId,
    senderName: senderId ? sender?.name?.trim() || "Trainer" : "Deleted account",
    senderAvatarUrl: senderId ? ownAvatarUrl(sender?.avatarUrl) : null,
    body: deleted ? "" : (text("body") ?? ""),
    createdAt: String(row.created_at),
    deleted,
    attachmentUrl: deleted ? null : signedUrl,
    attachmentName: deleted ? null : text("attachment_name"),
    attachmentMime: deleted ? null : text("attachment_mime"),
    attachmentSize: deleted || typeof row.attachment_size !== "number" ? null : row.attachment_size,
  };
}
