// Who is online: the user's own activity (from the computer's idle time, or
// the page's own input when the core cannot tell) announced on the user's own
// presence topic, and the presence of the people the screens show, each read
// from that person's topic while it is shown. Only the person themself may
// track on their topic, so nobody appears as someone else; and a presence
// change costs only the people who have that person on screen.
import { KeyedThrottle } from "../live/throttle";
import { activityFrom, presenceOfTopic, type Activity, type Presence } from "./signals";
import type { PresenceState, TopicListener } from "../live/topics";
import { timers, type Schedule } from "../live/reread";

export const presenceTopic = (userId: string) => `presence:${userId}`;
/** How often the user's activity is checked. */
export const ACTIVITY_CHECK_MS = 15_000;
/** A person no longer shown stays followed this long, so that scrolling back costs nothing. */
export const KEEP_MS = 30_000;
/**
 * At most this many people are followed at once; the longest unshown go
 * first. A hosted project lets one connection join 100 channels, and the
 * user's own topics and the open conversation's need some of them.
 */
export const MAX_FOLLOWED = 60;
/** Presence changes of one person reach the screens at most this often. */
const CHANGE_MS = 250;

const PAGE_INPUT = ["mousemove", "mousedown", "keydown", "wheel", "touchstart"] as const;

/**
 * Calls `onActivity` at once and after every check whose answer differs.
 * `idleProbe` answers the computer's idle seconds, or null when unknown; then
 * the time since the page's last input counts. Returns what stops it.
 */
export function watchActivity(onActivity: (activity: Activity) => void, idleProbe: () => Promise<number | null>, now: () => number = Date.now): () => void {
  let lastInput = now();
  let last: Activity | null = null;
  let stopped = false;
  const input = () => {
    lastInput = now();
  };
  for (const kind of PAGE_INPUT) window.addEventListener(kind, input, { passive: true, capture: true });
  const check = async () => {
    let seconds: number | null;
    try {
      seconds = await idleProbe();
    } catch {
      seconds = null;
    }
    const activity = activityFrom(seconds ?? (now() - lastInput) / 1000);
    if (stopped || activity === last) return;
    last = activity;
    onActivity(activity);
  };
  void check();
  const timer = setInterval(() => void check(), ACTIVITY_CHECK_MS);
  return () => {
    stopped = true;
    clearInterval(timer);
    for (const kind of PAGE_INPUT) window.removeEventListener(kind, input, { capture: true });
  };
}

export interface PresenceTopics {
  listen(topic: string, listener: TopicListener, options?: { presenceKey?: string }): () => void;
  track(topic: string, payload: Record<string, unknown>): void;
}

interface Followed {
  presence: Presence;
  /** How many shown places want this person now. */
  wanted: number;
  /** When the last of them went, or null while wanted. */
  unwantedSince: number | null;
  close: () => void;
}

/** The presence of the people on screen for one signed-in user. */
export class PresenceHub {
  private readonly followed = new Map<string, Followed>();
  private own: Activity = "online";
  private readonly listeners = new Set<() => void>();
  private closers: Array<() => void> = [];
  private version = 0;
  private readonly changes: KeyedThrottle<Presence>;
  private sweepTimer: (() => void) | null = null;

  constructor(
    private readonly userId: string,
    private readonly topics: PresenceTopics,
    private readonly now: () => number = () => performance.now(),
    private readonly schedule: Schedule = timers,
  ) {
    this.changes = new KeyedThrottle<Presence>(CHANGE_MS, (id, presence) => this.apply(id, presence), schedule);
  }

  /** Joins the user's own topic and announces their activity as `watch` reports it. */
  start(watch: (onActivity: (activity: Activity) => void) => () => void): void {
    const own = presenceTopic(this.userId);
    this.closers.push(
      this.topics.listen(own, {}, { presenceKey: this.userId }),
      watch((activity) => {
        this.own = activity;
        this.topics.track(own, { status: activity });
        this.changed();
      }),
    );
    this.topics.track(own, { status: this.own });
  }

  stop(): void {
    for (const close of this.closers.splice(0)) close();
    for (const f of this.followed.values()) f.close();
    this.followed.clear();
    this.changes.clear();
    this.sweepTimer?.();
    this.sweepTimer = null;
  }

  /** The user's own activity, or another user's presence (offline unless followed). */
  of = (userId: string): Presence => (userId === this.userId ? this.own : (this.followed.get(userId)?.presence ?? "offline"));

  /** Follows `userId`'s presence until the returned function is called (a place on screen shows them). */
  want(userId: string): () => void {
    if (userId === this.userId) return () => {};
    let f = this.followed.get(userId);
    if (!f) {
      this.makeRoom();
      const created: Followed = { presence: "offline", wanted: 0, unwantedSince: null, close: () => {} };
      created.close = this.topics.listen(presenceTopic(userId), {
        presence: (state: PresenceState) => this.changes.push(userId, presenceOfTopic(userId, state)),
      });
      this.followed.set(userId, created);
      f = created;
    }
    const entry = f;
    entry.wanted++;
    entry.unwantedSince = null;
    let released = false;
    return () => {
      if (released) return;
      released = true;
      entry.wanted--;
      if (entry.wanted === 0) {
        entry.unwantedSince = this.now();
        this.sweepLater();
      }
    };
  }

  /** How many people are followed now. */
  get followedCount(): number {
    return this.followed.size;
  }

  /** A number that changes whenever any presence does. */
  get current(): number {
    return this.version;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private apply(userId: string, presence: Presence): void {
    const f = this.followed.get(userId);
    if (!f || f.presence === presence) return;
    f.presence = presence;
    this.changed();
  }

  /** Leaves the topics of people unshown for longer than KEEP_MS. */
  private sweep(): void {
    const now = this.now();
    for (const [id, f] of this.followed) {
      if (f.unwantedSince !== null && now - f.unwantedSince >= KEEP_MS) this.unfollow(id, f);
    }
    if ([...this.followed.values()].some((f) => f.unwantedSince !== null)) this.sweepLater();
  }

  private sweepLater(): void {
    if (this.sweepTimer) return;
    this.sweepTimer = this.schedule(() => {
      this.sweepTimer = null;
      this.sweep();
    }, KEEP_MS);
  }

  /** Below the limit, the person unshown longest goes to make room. */
  private makeRoom(): void {
    if (this.followed.size < MAX_FOLLOWED) return;
    let oldest: [string, Followed] | null = null;
    for (const entry of this.followed) {
      const since = entry[1].unwantedSince;
      if (since !== null && (oldest === null || since < oldest[1].unwantedSince!)) oldest = entry;
    }
    if (oldest) this.unfollow(oldest[0], oldest[1]);
  }

  private unfollow(id: string, f: Followed): void {
    f.close();
    this.followed.delete(id);
  }

  private changed(): void {
    this.version++;
    for (const listener of this.listeners) listener();
  }
}
