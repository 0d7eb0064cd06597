// Safety rules of team chat: the send state and its notices, reports, and
// what deleting chosen messages offers.

export type SendState = "open" | "blocked-by-you" | "blocked" | "deleted" | "muted";

export const SEND_NOTICE: Record<Exclude<SendState, "open">, string> = {
  "blocked-by-you": "You blocked this person. Unblock them to send messages.",
  blocked: "You cannot message this person.",
  deleted: "This account was deleted.",
  muted: "An admin muted this chat. Nobody can send messages until it is unmuted.",
};

export function sendNotice(state: SendState): string | null {
  return state === "open" ? null : SEND_NOTICE[state];
}

/**
 * The send state from what is known of the conversation: for groups and
 * rooms whether an admin muted it; for direct chats the other member (none
 * when the account is gone), whether the user blocked them, and whether they
 * blocked the user (asked only when needed).
 */
export async function sendStateOf(c: {
  kind: "direct" | "group" | "room";
  muted: boolean;
  otherMember: string | null;
  blockedByMe: (userId: string) => boolean;
  blocksMe: () => Promise<boolean>;
}): Promise<SendState> {
  if (c.kind !== "direct") return c.muted ? "muted" : "open";
  if (!c.otherMember) return "deleted";
  if (c.blockedByMe(c.otherMember)) return "blocked-by-you";
  return (await c.blocksMe()) ? "blocked" : "open";
}

export const REPORT_REASONS = [
  { id: "harassment", label: "Harassment" },
  { id: "spam", label: "Spam" },
  { id: "leak", label: "Confidential client information" },
  { id: "other", label: "Something else" },
] as const;
export type ReportReason = (typeof REPORT_REASONS)[number]["id"];

/** The trimmed note to send, or the sentence that refuses the report. */
export function checkReport(note: string, senderId: string | null, me: string): { note: string } | { error: string } {
  const trimmed = note.trim();
  if ([...trimmed].length > 1000) return { error: "Keep the note under 1000 characters." };
  if (senderId === me) return { error: "You cannot report your own message." };
  return { note: trimmed };
}

export interface DeleteChoice {
  title: string;
  text: string;
  /** The actions offered, the dangerous one last. */
  actions: Array<"for-me" | "for-everyone">;
}

/** What deleting the chosen messages offers. */
export function deleteChoice(chosen: ReadonlyArray<{ senderId: string | null; deleted: boolean }>, me: string): DeleteChoice {
  const n = chosen.length;
  const object = n === 1 ? "this message" : `these ${n} messages`;
  const title = n === 1 ? "Delete message?" : `Delete ${n} messages?`;
  if (n > 0 && chosen.every((m) => m.senderId === me && !m.deleted)) {
    return {
      title,
      text: `Delete for everyone removes ${object} from the chat, and the others see that a message was removed. Delete for me only removes ${object} from your view.`,
      actions: ["for-me", "for-everyone"],
    };
  }
  return { title, text: `This removes ${object} from your view only. Others in the chat still see ${n === 1 ? "it" : "them"}.`, actions: ["for-me"] };
}
