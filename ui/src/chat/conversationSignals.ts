// The live signals of the open conversation: who is typing in it, and how far
// each member has read. One instance per opened conversation; `stop` leaves
// its topics. A burst of typing from one person reaches the screen a few
// times a second at most; read marks are read again after every gap. The
// user's own typing goes out through the backend, which names the sender
// from their session (a client's broadcast could name anyone), and comes back
// on the same topic, where it is left out.
import { KeyedThrottle } from "../live/throttle";
import type { TopicListener } from "../live/topics";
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

export interface SignalTopics {
  listen(topic: string, listener: TopicListener): () => void;
}

const EXPIRY_CHECK_MS = 1000;
/** Typing signals of one person reach the screen at most this often. */
const TYPING_MS = 250;

/** The later of two read marks; none is earlier than any. */
const laterMark = (a: string | null | undefined, b: string | null | undefined): string | null => {
  if (!a) return b ?? null;
  if (!b) return a;
  return Date.parse(a) >= Date.parse(b) ? a : b;
};

export class ConversationSignals {
  private state: ConversationSignalsState = { typists: [], readUpTo: new Map() };
  private readonly listeners = new Set<() => void>();
  private closers: Array<() => void> = [];
  private stopped = false;
  private readonly typing = new TypingSignals((event) => this.signalTyping(event === "typing"));
  private readonly typingIn = new KeyedThrottle<string>(TYPING_MS, (userId, name) =>
    this.set({ typists: withTypist(this.state.typists, userId, name, this.now()) }),
  );

  constructor(
    readonly conversationId: string,
    private readonly user: { userId: string; displayName: string },
    private readonly topics: SignalTopics,
    private readonly readMembers: () => Promise<MemberRead[]>,
    /** Tells the other members that the user is typing here, or stopped. */
    private readonly signalTyping: (typing: boolean) => void,
    private readonly now: () => number = Date.now,
  ) {}

  start(): void {
    const id = this.conversationId;
    this.closers.push(
      this.topics.listen(`typing:${id}`, {
        broadcast: (event, payload) => {
          if (event === "typing") this.onTyping(payload);
          else if (event === "stopped") this.onStopped(payload);
        },
      }),
      this.topics.listen(`chat-reads:${id}`, {
        broadcast: (event, payload) => event === "read" && this.onRead(payload),
        // Marks that moved while the topic was away are read again.
        joined: (again) => again && this.loadReads(),
      }),
    );
    const timer = setInterval(() => this.dropExpired(), EXPIRY_CHECK_MS);
    this.closers.push(() => clearInterval(timer));
    this.loadReads();
  }

  private loadReads(): void {
    void this.readMembers().then(
      (members) => {
        if (this.stopped) return;
        // Marks only move forward: whichever of the read and the live one is later holds.
        const readUpTo = new Map(this.state.readUpTo);
        for (const m of members) readUpTo.set(m.userId, laterMark(readUpTo.get(m.userId), m.lastReadAt));
        this.set({ readUpTo });
      },
      () => undefined,
    );
  }

  /** Leaves the conversation: a `stopped` goes out first when a `typing` did. */
  stop(): void {
    this.typing.stop();
    this.stopped = true;
    this.typingIn.clear();
    for (const close of this.closers.splice(0)) close();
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
    if (userId) this.typingIn.forget(userId);
    if (userId && this.state.typists.some((t) => t.userId === userId)) this.set({ typists: this.state.typists.filter((t) => t.userId !== userId) });
  }

  private onTyping(payload: Record<string, unknown>): void {
    const userId = typeof payload.userId === "string" ? payload.userId : null;
    if (!userId || userId === this.user.userId) return;
    this.typingIn.push(userId, typeof payload.name === "string" ? payload.name : "");
  }

  private onStopped(payload: Record<string, unknown>): void {
    const userId = typeof payload.userId === "string" ? payload.userId : null;
    if (userId) this.messageFrom(userId);
  }

  private onRead(row: Record<string, unknown>): void {
    if (typeof row.user_id !== "string") return;
    const at = typeof row.last_read_at === "string" ? row.last_read_at : null;
    this.set({ readUpTo: new Map(this.state.readUpTo).set(row.user_id, laterMark(this.state.readUpTo.get(row.user_id), at)) });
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
