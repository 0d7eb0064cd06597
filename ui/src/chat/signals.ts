// The live signals around team chat, as rules: the user's activity state,
// others' presence, typing and read marks.

export type Activity = "online" | "idle";
export type Presence = "online" | "idle" | "offline";
export const PRESENCE_LABEL: Record<Presence, string> = { online: "Online", idle: "Idle", offline: "Offline" };

/** A minute without input anywhere counts as idle. */
export const IDLE_AFTER_SECONDS = 60;

export function activityFrom(idleSeconds: number): Activity {
  return idleSeconds >= IDLE_AFTER_SECONDS ? "idle" : "online";
}

/**
 * A user's presence from the presence of their own topic: one entry per
 * window they have open; one online entry makes them online, any other
 * entry idle, none offline. Entries under another key do not count.
 */
export function presenceOfTopic(userId: string, state: Record<string, ReadonlyArray<{ status?: unknown }>>): Presence {
  const entries = state[userId] ?? [];
  if (entries.length === 0) return "offline";
  return entries.some((e) => e.status === "online") ? "online" : "idle";
}

/** Someone typing in the open conversation, until `until` (milliseconds). */
export interface Typist {
  userId: string;
  name: string;
  until: number;
}

/** How long a typing signal lasts, and how often one is sent at most. */
export const TYPING_LASTS_MS = 6000;
export const TYPING_EVERY_MS = 2500;

/** The typists after a `typing` event, in the order they started. */
export function withTypist(typists: readonly Typist[], userId: string, name: string, now: number): Typist[] {
  const entry = { userId, name: name.trim() || "Someone", until: now + TYPING_LASTS_MS };
  return typists.some((t) => t.userId === userId) ? typists.map((t) => (t.userId === userId ? entry : t)) : [...typists, entry];
}

export function withoutExpired(typists: readonly Typist[], now: number): Typist[] {
  return typists.filter((t) => t.until > now);
}

/** The line under the messages, without its dots; empty for nobody. */
export function typingLine(typists: readonly Typist[]): string {
  if (typists.length === 0) return "";
  if (typists.length === 1) return `${typists[0]!.name} is typing`;
  if (typists.length === 2) return `${typists[0]!.name} and ${typists[1]!.name} are typing`;
  return "Several people are typing";
}

/**
 * When the user's own typing signals go out: at most one `typing` every 2.5
 * seconds while there is text, and one `stopped` after a `typing` when the
 * text empties, on sending and on leaving.
 */
export class TypingSignals {
  private lastTyping: number | null = null;

  constructor(private readonly send: (event: "typing" | "stopped") => void) {}

  /** The composer's text changed; `hasText` is whether its trimmed text is non-empty. */
  changed(hasText: boolean, now: number): void {
    if (!hasText) return this.stop();
    if (this.lastTyping !== null && now - this.lastTyping < TYPING_EVERY_MS) return;
    this.lastTyping = now;
    this.send("typing");
  }

  /** Sending, leaving, or an empty composer. */
  stop(): void {
    if (this.lastTyping === null) return;
    this.lastTyping = null;
    this.send("stopped");
  }
}

/**
 * Whether one of the user's messages, created at `createdAt`, counts as read:
 * in a room one other member who read up to it is enough; in direct and group
 * chats every other member must have. With no other member it is not read.
 */
export function isRead(createdAt: string, kind: "direct" | "group" | "room", me: string, readUpTo: ReadonlyMap<string, string | null>): boolean {
  const created = Date.parse(createdAt);
  const others = [...readUpTo].filter(([userId]) => userId !== me);
  if (others.length === 0) return false;
  const hasRead = ([, at]: [string, string | null]) => at !== null && Date.parse(at) >= created;
  return kind === "room" ? others.some(hasRead) : others.every(hasRead);
}
