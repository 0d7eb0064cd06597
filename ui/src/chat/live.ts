// Team chat's signals for one signed-in user, started at sign-in and stopped
// at sign-out: presence, unread counts and notifications, blocks, and the
// memory of read marks already sent.
import type { SupabaseClient } from "@supabase/supabase-js";
import { idleSeconds, isForeground, notifyDesktop } from "../desktop";
import { BlockList } from "./blockList";
import { ReadMarker } from "./conversationSignals";
import type { ChatMessage } from "./messages";
import { previewText } from "./messages";
import type { TopicHub } from "../live/topics";
import { loadMentionNames } from "./chatApi";
import { PresenceHub, watchActivity } from "./presence";
import type { ChatUser } from "./store";
import { isLookingAt, type Attention } from "./unread";
import { UnreadStore } from "./unreadStore";

/** The read marks a thread reads: a group's every member. */
const READ_MARKS = 50;
/** How long the member names of a closed conversation, read for a possible mention, are kept. */
const NAMES_KEEP_MS = 5 * 60_000;

export class TeamLive {
  readonly presence: PresenceHub;
  readonly unread: UnreadStore;
  readonly blocks: BlockList;
  readonly readMarker: ReadMarker;
  /** The conversation whose thread is on screen, while its thread view says so. */
  private onScreen: string | null = null;
  private readonly names = new Map<string, { at: number; names: Promise<string[]> }>();
  private readonly onReturn = () => void this.seeOnScreen();

  constructor(
    private readonly client: SupabaseClient,
    private readonly user: ChatUser,
    readonly topics: TopicHub,
  ) {
    this.presence = new PresenceHub(user.userId, topics);
    this.unread = new UnreadStore(user.userId, (notice) => void notifyDesktop(notice.title, notice.text, notice.target, notice.person, notice.group ?? null));
    this.blocks = new BlockList(client, user.userId);
    this.readMarker = new ReadMarker(async (cid, upTo) => {
      const { error } = await client.rpc("mark_conversation_read", { cid, read_up_to: upTo });
      if (error) throw error;
    });
  }

  start(): void {
    this.presence.start((onActivity) => watchActivity(onActivity, idleSeconds));
    this.unread.start();
    this.blocks.start();
    window.addEventListener("focus", this.onReturn);
    document.addEventListener("visibilitychange", this.onReturn);
  }

  stop(): void {
    this.presence.stop();
    this.unread.stop();
    this.blocks.stop();
    window.removeEventListener("focus", this.onReturn);
    document.removeEventListener("visibilitychange", this.onReturn);
  }

  /**
   * A thread view shows `conversationId` until the returned function is
   * called: its messages are seen while the window is in front, and those
   * that came while it was not count as seen once it is again.
   */
  showing(conversationId: string): () => void {
    this.onScreen = conversationId;
    void this.seeOnScreen();
    return () => {
      if (this.onScreen === conversationId) this.onScreen = null;
    };
  }

  private async seeOnScreen(): Promise<void> {
    const conversationId = this.onScreen;
    if (conversationId && (await isForeground()) && this.onScreen === conversationId) this.unread.seen(conversationId);
  }

  /**
   * A live message from someone the user has not blocked: count it and
   * notify, unless the user is looking at it. Without the names of its
   * conversation's members (it is not open), they are read when the text may
   * mention the user, so that "@Ann Lee" is not taken for a mention of Ann.
   */
  async arrived(message: ChatMessage, mentionNames: readonly string[] | null): Promise<void> {
    const ownName = this.user.displayName.trim();
    const names =
      mentionNames ?? (ownName && message.body.toLowerCase().includes(`@${ownName.toLowerCase()}`) ? await this.memberNames(message.conversationId) : []);
    const attention: Attention = { foreground: await isForeground(), onScreen: this.onScreen };
    this.unread.arrived(
      {
        id: message.id,
        conversationId: message.conversationId,
        senderName: message.senderName,
        senderAvatarUrl: message.senderAvatarUrl,
        body: message.body,
        preview: previewText(message),
      },
      isLookingAt(attention, message.conversationId),
      { names, ownName: this.user.displayName },
    );
  }

  private memberNames(conversationId: string): Promise<string[]> {
    const kept = this.names.get(conversationId);
    if (kept && performance.now() - kept.at < NAMES_KEEP_MS) return kept.names;
    const names = loadMentionNames(this.client, conversationId, this.user.displayName).catch(() => []);
    this.names.set(conversationId, { at: performance.now(), names });
    return names;
  }

  /** The backend's unread counts, read at `askedAt` (of every conversation when `whole`); the one on screen keeps its own. */
  counted(counts: ReadonlyMap<string, number>, askedAt: number, whole: boolean): void {
    this.unread.counted(counts, askedAt, this.onScreen, whole);
  }

  /** Tells the other members of a conversation that the user is typing in it, or stopped; a failure only loses that signal. */
  signalTyping(conversationId: string, typing: boolean): void {
    void Promise.resolve(this.client.rpc("signal_typing", { cid: conversationId, typing })).catch(() => undefined);
  }

  /**
   * The members' latest read marks of a conversation: all of a direct chat's
   * or a group's (at most 50 members); a room's newest 50, of which one at or
   * after a message is enough to call it read.
   */
  async memberReads(conversationId: string): Promise<Array<{ userId: string; lastReadAt: string | null }>> {
    const { data, error } = await this.client
      .from("conversation_members")
      .select("user_id, last_read_at")
      .eq("conversation_id", conversationId)
      .order("last_read_at", { ascending: false, nullsFirst: false })
      .limit(READ_MARKS);
    if (error) throw error;
    return (data as Array<{ user_id: string; last_read_at: string | null }>).map((m) => ({ userId: m.user_id, lastReadAt: m.last_read_at }));
  }
}
