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
import { PresenceHub, watchActivity } from "./presence";
import type { ChatUser } from "./store";
import { isLookingAt, type Attention } from "./unread";
import { UnreadStore } from "./unreadStore";

/** The read marks a thread reads: a group's every member. */
const READ_MARKS = 50;

export class TeamLive {
  readonly presence: PresenceHub;
  readonly unread: UnreadStore;
  readonly blocks: BlockList;
  readonly readMarker: ReadMarker;
  /** What the shell shows; kept current by the shell. */
  chatsShowing = false;
  openConversationId: string | null = null;

  constructor(
    private readonly client: SupabaseClient,
    private readonly user: ChatUser,
    readonly topics: TopicHub,
  ) {
    this.presence = new PresenceHub(user.userId, topics);
    this.unread = new UnreadStore(user.userId, (notice) => void notifyDesktop(notice.title, notice.text, notice.target, notice.person));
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
  }

  stop(): void {
    this.presence.stop();
    this.unread.stop();
    this.blocks.stop();
  }

  /** A live message from someone the user has not blocked: count it and notify, unless the user is looking at it. */
  async arrived(message: ChatMessage, mentionNames: readonly string[]): Promise<void> {
    const attention: Attention = {
      foreground: await isForeground(),
      chatsShowing: this.chatsShowing,
      openConversationId: this.openConversationId,
    };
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
      { names: mentionNames, ownName: this.user.displayName },
    );
  }

  /** The backend's unread counts, read at `askedAt`; the conversation on screen keeps its own. */
  counted(counts: ReadonlyMap<string, number>, askedAt: number): void {
    this.unread.counted(counts, askedAt, this.chatsShowing ? this.openConversationId : null);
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
