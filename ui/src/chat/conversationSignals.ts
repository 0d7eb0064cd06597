// The live signals of the open conversation: who is typing in it, and how far
// each member has read. One instance per opened conversation; `stop` leaves
// its channels.
import type { RealtimeChannel } from "@supabase/supabase-js";
import type { ChannelOpener } from "./store";
import { TypingSignals, withoutExpired, withTypist, type Typist } from "./signals";

export interface MemberRead {
  userId: string;
  lastReadAt: string | null;
}

export interface ConversationSignalsState {
  typists: Typist[];
  /** Each member's `last_read_at`; empty until read. */
  readUpTo: ReadonlyMap<string, string | null>;
}

const EXPIRY_CHECK_MS = 1000;

export class ConversationSignals {
  private state: ConversationSignalsState = { typists: [], readUpTo: new Map() };
  private readonly listeners = new Set<() => void>();
  private closers: Array<() => void> = [];
  private typingChannel: RealtimeChannel | null = null;
  private stopped = false;
  private readonly typing = new TypingSignals((event) => this.broadcast(event));

  constructor(
    readonly conversationId: string,
    private readonly user: { userId: string; displayName: string },
    private readonly openChannel: ChannelOpener,
    private readonly readMembers: () => Promise<MemberRead[]>,
    private readonly now: () => number = Date.now,
  ) {}

  start(): void {
    const id = this.conversationId;
    this.closers.push(
      this.openChannel(`typing:${id}`, (channel) => {
        this.typingChannel = channel;
        return channel
          .on("broadcast", { event: "typing" }, ({ payload }) => this.onTyping(payload as Record<string, unknown>))
          .on("broadcast", { event: "stopped" }, ({ payload }) => this.onStopped(payload as Record<string, unknown>));
      }),
      this.openChannel(`chat-reads:${id}:${crypto.randomUUID()}`, (channel) =>
        channel.on("postgres_changes", { event: "UPDATE", schema: "public", table: "conversation_members", filter: `conversation_id=eq.${id}` }, (e) =>
          this.onRead(e.new as Record<string, unknown>),
        ),
      ),
    );
    const timer = setInterval(() => this.dropExpired(), EXPIRY_CHECK_MS);
    this.closers.push(() => clearInterval(timer));
    void this.readMembers().then(
      (members) => {
        if (this.stopped) return;
        // Updates that arrived meanwhile are newer than the read.
        const readUpTo = new Map(members.map((m) => [m.userId, m.lastReadAt] as const));
        for (const [userId, at] of this.state.readUpTo) readUpTo.set(userId, at);
        this.set({ readUpTo });
      },
      () => undefined,
    );
  }

  /** Leaves the conversation: a `stopped` goes out first when a `typing` did. */
  stop(): void {
    this.typing.stop();
    this.stopped = true;
    for (const close of this.closers.splice(0)) close();
    this.typingChannel = null;
  }

  get current(): ConversationSignalsState {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The composer changed; `hasText` is whether its trimmed text is non-empty. */
  composerChanged(hasText: boolean): void {
    this.typing.changed(hasText, this.now());
  }

  /** The user sent a message. */
  sent(): void {
    this.typing.stop();
  }

  /** A message of `userId` arrived: they are not typing it any more. */
  messageFrom(userId: string | null): void {
    if (userId && this.state.typists.some((t) => t.userId === userId)) this.set({ typists: this.state.typists.filter((t) => t.userId !== userId) });
  }

  private broadcast(event: "typing" | "stopped"): void {
    const payload = event === "typing" ? { userId: this.user.userId, name: this.user.displayName } : { userId: this.user.userId };
    void this.typingChannel?.send({ type: "broadcast", event, payload }).catch(() => undefined);
  }

  private onTyping(payload: Record<string, unknown>): void {
    const userId = typeof payload.userId === "string" ? payload.userId : null;
    if (!userId || userId === this.user.userId) return;
    const name = typeof payload.name === "string" ? payload.name : "";
    this.set({ typists: withTypist(this.state.typists, userId, name, this.now()) });
  }

  private onStopped(payload: Record<string, unknown>): void {
    const userId = typeof payload.userId === "string" ? payload.userId : null;
    if (userId) this.messageFrom(userId);
  }

  private onRead(row: Record<string, unknown>): void {
    if (typeof row.user_id !== "string") return;
    const at = typeof row.last_read_at === "string" ? row.last_read_at : null;
    this.set({ readUpTo: new Map(this.state.readUpTo).set(row.user_id, at) });
  }

  private dropExpired(): void {
    const typists = withoutExpired(this.state.typists, this.now());
    if (typists.length !== this.state.typists.length) this.set({ typists });
  }

  private set(change: Partial<ConversationSignalsState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }
}

/**
 * Marks conversations read up to a time, once per time: a call is skipped
 * when one with the same or a later time was made for that conversation
 * during this page's life; a failed call is forgotten so the next occasion
 * tries again.
 */
export class ReadMarker {
  private readonly made = new Map<string, number>();

  constructor(private readonly markRead: (conversationId: string, upTo: string) => Promise<void>) {}

  mark(conversationId: string, upTo: string): void {
    const at = Date.parse(upTo);
    if (!Number.isFinite(at) || (this.made.get(conversationId) ?? -Infinity) >= at) return;
    this.made.set(conversationId, at);
    this.markRead(conversationId, upTo).catch(() => {
      if (this.made.get(conversationId) === at) this.made.delete(conversationId);
    });
  }
}
