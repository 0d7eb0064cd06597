// The core's local chat: its commands, its records and its events. Every
// failure rejects with a LocalChatFailure carrying the core's sentence, or
// "Local chat ran into a problem." when the core gave none.
import { call, callRaw, isDesktop, listen } from "./core";
import type { Unsubscribe } from "./types";

export const LOCAL_CHAT_PROBLEM = "Local chat ran into a problem.";

export class LocalChatFailure extends Error {
  constructor(
    message: string,
    /** Whether the sentence is the core's own. */
    readonly fromCore: boolean,
  ) {
    super(message);
  }
}

/** The core's sentence for a failure, or `fallback` when it gave none. */
export function localChatFailureText(error: unknown, fallback: string): string {
  return error instanceof LocalChatFailure && error.fromCore ? error.message : fallback;
}

export type LocalFileState = "waiting" | "ready" | "missing";

export interface LocalFile {
  name: string;
  mime: string;
  size: number;
  state: LocalFileState;
}

export interface LocalReplyPreview {
  id: string;
  senderId: string;
  senderName: string;
  body: string;
  fileName: string | null;
}

/** A stored message of any local chat; `chat` is "room" or the other person's user id. */
export interface LocalMessage {
  id: string;
  chat: string;
  senderId: string;
  senderName: string;
  body: string;
  /** The sender's clock, milliseconds since 1970. */
  sentAt: number;
  delivered: boolean;
  read: boolean;
  replyTo: LocalReplyPreview | null;
  file: LocalFile | null;
  pinned: boolean;
}

export interface LocalChatSummary {
  chat: string;
  name: string;
  lastBody: string;
  lastAt: number;
}

export interface LocalPeer {
  userId: string;
  name: string;
  idle: boolean;
}

export interface LocalDirectoryEntry {
  userId: string;
  publicKey: string;
  name: string;
  avatarUrl: string | null;
}

type Fields = Record<string, unknown>;
const fieldsOf = (value: unknown): Fields | null => (value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Fields) : null);
const str = (v: unknown): string | null => (typeof v === "string" ? v : null);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

function fileFrom(value: unknown): LocalFile | null {
  const v = fieldsOf(value);
  const name = str(v?.name);
  const state = str(v?.state);
  if (!v || name === null || (state !== "waiting" && state !== "ready" && state !== "missing")) return null;
  return { name, mime: str(v.mime) ?? "", size: Math.max(0, num(v.size) ?? 0), state };
}

function replyFrom(value: unknown): LocalReplyPreview | null {
  const v = fieldsOf(value);
  const id = str(v?.id);
  if (!v || id === null) return null;
  return { id, senderId: str(v.senderId) ?? "", senderName: str(v.senderName) ?? "", body: str(v.body) ?? "", fileName: str(v.fileName) };
}

/** A message as the core sends it; null for anything else. */
export function localMessageFrom(value: unknown): LocalMessage | null {
  const v = fieldsOf(value);
  const id = str(v?.id);
  const chat = str(v?.chat);
  const senderId = str(v?.senderId);
  const sentAt = num(v?.sentAt);
  if (!v || id === null || chat === null || senderId === null || sentAt === null) return null;
  return {
    id,
    chat,
    senderId,
    senderName: str(v.senderName) ?? "",
    body: str(v.body) ?? "",
    sentAt,
    delivered: v.delivered === true,
    read: v.read === true,
    replyTo: replyFrom(v.replyTo),
    file: fileFrom(v.file),
    pinned: v.pinned === true,
  };
}

export function localChatSummaryFrom(value: unknown): LocalChatSummary | null {
  const v = fieldsOf(value);
  const chat = str(v?.chat);
  if (!v || chat === null) return null;
  return { chat, name: str(v.name) ?? "", lastBody: str(v.lastBody) ?? "", lastAt: num(v.lastAt) ?? 0 };
}

export function localPeerFrom(value: unknown): LocalPeer | null {
  const v = fieldsOf(value);
  const userId = str(v?.userId);
  if (!v || userId === null) return null;
  return { userId, name: str(v.name) ?? "", idle: v.idle === true };
}

/** The items of a list that parse; anything but an array reads as empty. */
export function listOf<T>(value: unknown, parse: (item: unknown) => T | null): T[] {
  return Array.isArray(value) ? value.map(parse).filter((x): x is T => x !== null) : [];
}

async function run<T>(work: Promise<T>): Promise<T> {
  try {
    return await work;
  } catch (failure) {
    throw typeof failure === "string" && failure.length > 0 ? new LocalChatFailure(failure, true) : new LocalChatFailure(LOCAL_CHAT_PROBLEM, false);
  }
}

const malformed = () => new LocalChatFailure(LOCAL_CHAT_PROBLEM, false);

/** The core's local chat commands, as the local chat state uses them. */
export interface LocalChatCore {
  start(userId: string, name: string): Promise<string>;
  stop(): Promise<void>;
  setIdle(idle: boolean): Promise<void>;
  setDirectory(entries: LocalDirectoryEntry[]): Promise<void>;
  peers(): Promise<LocalPeer[]>;
  avatars(): Promise<Record<string, string>>;
  chats(): Promise<LocalChatSummary[]>;
  messages(chat: string): Promise<LocalMessage[]>;
  stageFile(id: string, bytes: ArrayBuffer): Promise<void>;
  send(message: { chat: string; id: string; body: string; replyTo: string | null; file: { name: string; mime: string } | null }): Promise<LocalMessage>;
  file(id: string): Promise<ArrayBuffer>;
  saveFile(id: string): Promise<boolean>;
  typing(chat: string, typing: boolean): Promise<void>;
  markRead(chat: string): Promise<void>;
  deleteMessages(ids: string[]): Promise<void>;
  setPinned(id: string, pinned: boolean): Promise<void>;
  clear(chat: string): Promise<void>;
  autoDelete(chat: string): Promise<number>;
  setAutoDelete(chat: string, hours: number): Promise<void>;
  listen(event: LocalChatEvent, handler: (payload: unknown) => void): Unsubscribe;
}

export type LocalChatEvent =
  "local-chat-peers" | "local-chat-message" | "local-chat-delivered" | "local-chat-typing" | "local-chat-read" | "local-chat-file" | "local-chat-expired";

/** Whether local chat can run here: only inside the desktop program. */
export const localChatAvailable = isDesktop;

/** The program's local chat, through the bridge. */
export const desktopLocalChat: LocalChatCore = {
  start: async (userId, name) => {
    const key = await run(call("local_chat_start", { userId, name }));
    if (typeof key !== "string") throw malformed();
    return key;
  },
  stop: async () => void (await run(call("local_chat_stop"))),
  setIdle: async (idle) => void (await run(call("local_chat_set_idle", { idle }))),
  setDirectory: async (entries) => void (await run(call("local_chat_set_directory", { entries }))),
  peers: async () => listOf(await run(call("local_chat_peers")), localPeerFrom),
  avatars: async () => {
    const v = fieldsOf(await run(call("local_chat_avatars"))) ?? {};
    return Object.fromEntries(Object.entries(v).filter((e): e is [string, string] => typeof e[1] === "string"));
  },
  chats: async () => listOf(await run(call("local_chat_chats")), localChatSummaryFrom),
  messages: async (chat) => listOf(await run(call("local_chat_messages", { chat })), localMessageFrom),
  stageFile: async (id, bytes) => void (await run(callRaw("local_chat_stage_file", bytes, { "x-id": id }))),
  send: async (message) => {
    const stored = localMessageFrom(await run(call("local_chat_send", message)));
    if (!stored) throw malformed();
    return stored;
  },
  file: async (id) => {
    const bytes = await run(call("local_chat_file", { id }));
    if (bytes instanceof ArrayBuffer) return bytes;
    if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength).slice().buffer;
    throw malformed();
  },
  saveFile: async (id) => (await run(call("local_chat_save_file", { id }))) === true,
  typing: async (chat, typing) => void (await run(call("local_chat_typing", { chat, typing }))),
  markRead: async (chat) => void (await run(call("local_chat_mark_read", { chat }))),
  deleteMessages: async (ids) => void (await run(call("local_chat_delete_messages", { ids }))),
  setPinned: async (id, pinned) => void (await run(call("local_chat_set_pinned", { id, pinned }))),
  clear: async (chat) => void (await run(call("local_chat_clear", { chat }))),
  autoDelete: async (chat) => {
    const hours = await run(call("local_chat_auto_delete", { chat }));
    if (typeof hours !== "number") throw malformed();
    return hours;
  },
  setAutoDelete: async (chat, hours) => void (await run(call("local_chat_set_auto_delete", { chat, hours }))),
  listen: (event, handler) => listen(event, handler),
};
