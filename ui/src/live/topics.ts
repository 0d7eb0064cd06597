// The page's realtime topics: one private channel per topic, however many
// parts of the interface listen to it (the realtime client hands back the
// same channel for the same topic anyway), joined once the session is known
// and left when the last listener goes. Every listener hears each join of the
// topic — its first, and each one after a gap (a lost socket, a renewed
// connection), which is when it reads again what it may have missed.
import type { RealtimeChannel } from "@supabase/supabase-js";
import { reportOnce } from "../backend/client";

export type PresenceState = Record<string, Array<Record<string, unknown>>>;

export interface TopicListener {
  /** A broadcast on the topic. */
  broadcast?(event: string, payload: Record<string, unknown>): void;
  /** The topic's presence changed (presence topics only). */
  presence?(state: PresenceState): void;
  /** The topic was joined: the first time for this listener, or `again` after a gap. */
  joined?(again: boolean): void;
}

export interface ChannelHost {
  channel(topic: string, options: { config: Record<string, unknown> }): RealtimeChannel;
  removeChannel(channel: RealtimeChannel): Promise<unknown>;
}

/** How long a channel that closed by itself waits before it is made again. */
const REMAKE_MS = 2000;

interface Entry {
  channel: RealtimeChannel | null;
  /** Each listener and whether it has heard a join yet. */
  listeners: Map<TopicListener, boolean>;
  joined: boolean;
  presenceKey: string | undefined;
  /** What this page tracks on the topic, sent again after every join. */
  tracked: Record<string, unknown> | null;
  remake: ReturnType<typeof setTimeout> | null;
}

const isPresenceTopic = (topic: string) => topic.startsWith("presence:");

export class TopicHub {
  private readonly topics = new Map<string, Entry>();
  /** Channels being left; a topic joined again waits for its old channel to be gone. */
  private readonly leaving = new Map<string, Promise<unknown>>();

  constructor(
    private readonly host: ChannelHost,
    private readonly settled: Promise<void> = Promise.resolve(),
  ) {}

  /**
   * Listens to `topic` until the returned function is called. `presenceKey`
   * joins a presence topic under that key (the page's own user).
   */
  listen(topic: string, listener: TopicListener, { presenceKey }: { presenceKey?: string } = {}): () => void {
    let entry = this.topics.get(topic);
    if (!entry) {
      entry = { channel: null, listeners: new Map(), joined: false, presenceKey, tracked: null, remake: null };
      this.topics.set(topic, entry);
      this.open(topic, entry);
    }
    entry.listeners.set(listener, false);
    if (entry.joined) {
      // Joined before this listener came: it hears the join it missed.
      const current = entry;
      queueMicrotask(() => {
        if (current.joined && current.listeners.get(listener) === false) {
          current.listeners.set(listener, true);
          listener.joined?.(false);
        }
      });
    }
    return () => this.unlisten(topic, listener);
  }

  /** Topics currently joined or being joined. */
  get topicCount(): number {
    return this.topics.size;
  }

  /** Sends a broadcast on a topic this page listens to. */
  send(topic: string, event: string, payload: Record<string, unknown>): void {
    const channel = this.topics.get(topic)?.channel;
    void channel?.send({ type: "broadcast", event, payload }).catch(() => undefined);
  }

  /** Tracks this page's presence on a presence topic it joined with a key, now and after every join. */
  track(topic: string, payload: Record<string, unknown>): void {
    const entry = this.topics.get(topic);
    if (!entry) return;
    entry.tracked = payload;
    if (entry.joined) void entry.channel?.track(payload).catch(() => undefined);
  }

  /** Leaves every topic. */
  close(): void {
    for (const topic of [...this.topics.keys()]) this.drop(topic);
  }

  private open(topic: string, entry: Entry): void {
    void Promise.all([this.settled, this.leaving.get(topic)])
      .then(() => {
        if (this.topics.get(topic) !== entry) return;
        const presence = isPresenceTopic(topic);
        const config: Record<string, unknown> = { private: true };
        if (presence) config.presence = entry.presenceKey ? { key: entry.presenceKey, enabled: true } : { enabled: true };
        const channel = this.host.channel(topic, { config });
        entry.channel = channel;
        channel.on("broadcast", { event: "*" }, (message: { event?: string; payload?: unknown }) => {
          const payload = message.payload && typeof message.payload === "object" ? (message.payload as Record<string, unknown>) : {};
          for (const listener of [...entry.listeners.keys()]) listener.broadcast?.(message.event ?? "", payload);
        });
        if (presence) {
          channel.on("presence", { event: "sync" }, () => {
            const state = channel.presenceState() as PresenceState;
            for (const listener of [...entry.listeners.keys()]) listener.presence?.(state);
          });
        }
        channel.subscribe((status) => {
          if (this.topics.get(topic) !== entry || entry.channel !== channel) return;
          if (status === "SUBSCRIBED") {
            entry.joined = true;
            if (entry.tracked) void channel.track(entry.tracked).catch(() => undefined);
            for (const [listener, heard] of [...entry.listeners]) {
              entry.listeners.set(listener, true);
              listener.joined?.(heard);
            }
          } else {
            entry.joined = false;
            // A channel the server closed is not joined again by the client: make it anew.
            if (status === "CLOSED") this.scheduleRemake(topic, entry);
          }
        });
      })
      .catch((error: unknown) => reportOnce(`Could not join ${topic}:`, error));
  }

  private scheduleRemake(topic: string, entry: Entry): void {
    if (entry.remake) return;
    const old = entry.channel;
    entry.channel = null;
    if (old) this.leave(topic, old);
    entry.remake = setTimeout(() => {
      entry.remake = null;
      if (this.topics.get(topic) === entry && entry.listeners.size) this.open(topic, entry);
    }, REMAKE_MS);
  }

  private unlisten(topic: string, listener: TopicListener): void {
    const entry = this.topics.get(topic);
    if (!entry || !entry.listeners.delete(listener)) return;
    if (entry.listeners.size === 0) this.drop(topic);
  }

  private drop(topic: string): void {
    const entry = this.topics.get(topic);
    if (!entry) return;
    this.topics.delete(topic);
    if (entry.remake) clearTimeout(entry.remake);
    const channel = entry.channel;
    entry.channel = null;
    if (channel) this.leave(topic, channel);
  }

  private leave(topic: string, channel: RealtimeChannel): void {
    const left = this.host
      .removeChannel(channel)
      .catch((error: unknown) => reportOnce(`Could not leave ${topic}:`, error))
      .finally(() => {
        if (this.leaving.get(topic) === left) this.leaving.delete(topic);
      });
    this.leaving.set(topic, left);
  }
}
