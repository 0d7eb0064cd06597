// Rules of local chat as the screen shows it: names, presence, auto-delete
// choices, what a new message does, typing, and the file limit. No React,
// no bridge.
import type { LocalChatSummary, LocalMessage, LocalPeer } from "../desktop/localChat";
import { MAX_FILE_BYTES } from "../chat/messages";
import { mentionsName } from "../chat/mentions";
import { TYPING_EVERY_MS, TYPING_LASTS_MS, type Typist } from "../chat/signals";

/** The chat of everyone on this network. */
export const ROOM = "room";

export const FILE_TOO_LARGE = "Files can be up to 25 MB.";
export const fileTooLarge = (bytes: number) => bytes > MAX_FILE_BYTES;

export interface AutoDeleteChoice {
  hours: number;
  label: string;
  short: string;
}

export const AUTO_DELETE_CHOICES: readonly AutoDeleteChoice[] = [
  { hours: 1, label: "After 1 hour", short: "1h" },
  { hours: 24, label: "After 24 hours", short: "24h" },
  { hours: 168, label: "After 7 days", short: "7d" },
  { hours: 720, label: "After 30 days", short: "30d" },
  { hours: 0, label: "Never", short: "Off" },
];

export function autoDeleteShort(hours: number): string {
  return AUTO_DELETE_CHOICES.find((c) => c.hours === hours)?.short ?? `${hours}h`;
}

export function autoDeleteTitle(hours: number): string {
  if (hours === 0) return "Messages in this chat are kept";
  const choice = AUTO_DELETE_CHOICES.find((c) => c.hours === hours);
  return `Messages in this chat are deleted ${choice ? choice.label.toLowerCase() : `after ${hours} hours`}`;
}

export type LocalPresence = "online" | "idle" | "offline";

export const PRESENCE_TEXT: Record<LocalPresence, string> = {
  online: "On this network",
  idle: "Idle, on this network",
  offline: "Not on the network",
};

export function presenceOf(userId: string, peers: readonly LocalPeer[]): LocalPresence {
  const peer = peers.find((p) => p.userId === userId);
  return !peer ? "offline" : peer.idle ? "idle" : "online";
}

/** "Broadcast", the peer's name, the chat list's name, or "Someone". */
export function chatName(chat: string, peers: readonly LocalPeer[], chats: readonly LocalChatSummary[]): string {
  if (chat === ROOM) return "Broadcast";
  return peers.find((p) => p.userId === chat)?.name.trim() || chats.find((c) => c.chat === chat)?.name.trim() || "Someone";
}

/** Who wrote a quoted or pinned message: "You", the stored name, or "Someone". */
export function senderLabel(senderId: string, senderName: string, me: string): string {
  return senderId === me ? "You" : senderName.trim() || "Someone";
}

/** How many others are on the network, as the rail says it. */
export function roomPeopleLine(others: number): string {
  return others === 0 ? "No one else here yet" : others === 1 ? "1 person here" : `${others} people here`;
}

/** The same, as the room's header says it. */
export function roomHeaderLine(others: number): string {
  return others === 0 ? "No one else here" : roomPeopleLine(others);
}

/**
 * The rail's people: everyone connected, in the peer list's order, then the
 * direct chats with someone not connected, in the chat list's order.
 */
export function peopleRows(peers: readonly LocalPeer[], chats: readonly LocalChatSummary[], me: string): string[] {
  const connected = peers.map((p) => p.userId);
  const away = chats.map((c) => c.chat).filter((c) => c !== ROOM && c !== me && !connected.includes(c));
  return [...connected, ...away];
}

/** What the user sees under an own message; null for others' messages. */
/**
 * What a file's line says after its size: how much has come while it
 * arrives (`received`, as the core last said), that it is coming while its
 * sender is on the network, that it waits for them while they are not, or
 * that it is gone.
 */
export function fileNote(file: { state: string; size: number }, received: number | undefined, senderHere: boolean): string {
  if (file.state === "missing") return " · No longer available";
  if (file.state !== "waiting") return "";
  if (received !== undefined && file.size > 0) return ` · Arriving, ${Math.min(99, Math.floor((received / file.size) * 100))}%`;
  return senderHere ? " · Arriving…" : " · Arriving when they are on the network";
}

export function deliveryText(m: LocalMessage, me: string): string | null {
  if (m.senderId !== me) return null;
  if (m.chat === ROOM) return "Sent";
  if (!m.delivered) return "Waiting for them to come on the network";
  return m.read ? "Read" : "Delivered";
}

/** The pinned messages, newest first. */
export function pinnedNewestFirst(messages: readonly LocalMessage[]): LocalMessage[] {
  return messages.filter((m) => m.pinned).sort((a, b) => b.sentAt - a.sentAt);
}

export interface LocalNotice {
  title: string;
  text: string;
  target: string;
  person: { name: string; avatarUrl: string | null };
}

/**
 * What a new message does: whether it counts as unread, and the
 * notification to show. The user's own messages (from another computer of
 * theirs) and messages the user is looking at do nothing; a quiet chat
 * counts, and notifies only when the message mentions the user.
 */
export function localArrival(
  m: LocalMessage,
  c: { me: string; looking: boolean; quiet: boolean; names: readonly string[]; ownName: string; avatarUrl: string | null },
): { counts: boolean; notice: LocalNotice | null } {
  if (m.senderId === c.me || c.looking) return { counts: false, notice: null };
  const mentioned = c.ownName.trim() !== "" && mentionsName(m.body, c.names, c.ownName);
  if (!mentioned && c.quiet) return { counts: true, notice: null };
  const sender = m.senderName.trim() || "Someone";
  const body = m.body.trim();
  return {
    counts: true,
    notice: {
      title: `${sender}${mentioned ? " mentioned you" : ""}${m.chat === ROOM ? " (local network)" : " (local)"}`,
      text: body || (m.file ? `File: ${m.file.name}` : ""),
      target: `local:${m.chat}`,
      person: { name: sender, avatarUrl: c.avatarUrl },
    },
  };
}

/** Typing people: chat → user id → when their signal runs out. */
export type Typists = Readonly<Record<string, Readonly<Record<string, number>>>>;

/** The typists after a typing signal: six more seconds when typing, gone when not. */
export function withTypingSignal(typists: Typists, chat: string, userId: string, typing: boolean, now: number): Typists {
  const inChat = { ...(typists[chat] ?? {}) };
  if (typing) inChat[userId] = now + TYPING_LASTS_MS;
  else delete inChat[userId];
  return { ...typists, [chat]: inChat };
}

/** The typists without `userId` in `chat`; the same object when they were not typing. */
export function withoutTypist(typists: Typists, chat: string, userId: string): Typists {
  if (typists[chat]?.[userId] === undefined) return typists;
  return withTypingSignal(typists, chat, userId, false, 0);
}

/** The typists whose signal still runs at `now`; the same object when none ran out. */
export function withoutExpiredTypists(typists: Typists, now: number): Typists {
  let changed = false;
  const next: Record<string, Record<string, number>> = {};
  for (const [chat, users] of Object.entries(typists)) {
    next[chat] = {};
    for (const [userId, until] of Object.entries(users)) {
      if (until > now) next[chat][userId] = until;
      else changed = true;
    }
  }
  return changed ? next : typists;
}

/** The people typing in `chat` other than the user, named for the typing line. */
export function typistsIn(typists: Typists, chat: string, me: string, nameOf: (userId: string) => string): Typist[] {
  return Object.entries(typists[chat] ?? {})
    .filter(([userId]) => userId !== me)
    .map(([userId, until]) => ({ userId, name: nameOf(userId).trim() || "Someone", until }));
}

/**
 * When the user's own typing signals go out: "typing" at most every 2.5
 * seconds per chat while the composer holds text, "stopped" for the last
 * signalled chat when the text empties or the chat changes.
 */
export class LocalTypingSignal {
  private last: { chat: string; at: number } | null = null;

  constructor(private readonly send: (chat: string, typing: boolean) => void) {}

  changed(chat: string, hasText: boolean, now: number): void {
    if (!hasText || (this.last && this.last.chat !== chat)) {
      if (this.last) this.send(this.last.chat, false);
      this.last = null;
      if (!hasText) return;
    }
    if (this.last && now - this.last.at < TYPING_EVERY_MS) return;
    this.last = { chat, at: now };
    this.send(chat, true);
  }
}
