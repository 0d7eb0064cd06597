// Who is online: the user's own activity (from the computer's idle time, or
// the page's own input when the core cannot tell) announced on the shared
// presence channel, and everyone else's presence read from it.
import type { RealtimeChannel } from "@supabase/supabase-js";
import type { ChannelOpener } from "./store";
import { activityFrom, presenceFromSync, type Activity, type Presence } from "./signals";

export const PRESENCE_TOPIC = "presence:people";
/** How often the user's activity is checked. */
export const ACTIVITY_CHECK_MS = 15_000;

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

/** How often the directory is read again for a presence key it does not hold. */
const DIRECTORY_RELOAD_MS = 60_000;

/**
 * The presence of everyone for one signed-in user. Only keys of users in the
 * directory count: a presence key is chosen by whoever joins.
 */
export class PresenceHub {
  private presence = new Map<string, Presence>();
  private state: Record<string, Array<{ status?: unknown }>> = {};
  private known = new Set<string>();
  private directoryReadAt = -Infinity;
  private own: Activity = "online";
  private channel: RealtimeChannel | null = null;
  private readonly listeners = new Set<() => void>();
  private closers: Array<() => void> = [];
  private version = 0;

  constructor(
    private readonly userId: string,
    private readonly openChannel: ChannelOpener,
    private readonly loadUserIds: () => Promise<string[]>,
    private readonly now: () => number = Date.now,
  ) {}

  /** Joins the channel and announces the user's activity as `watch` reports it. */
  start(watch: (onActivity: (activity: Activity) => void) => () => void): void {
    this.closers.push(
      this.openChannel(PRESENCE_TOPIC, (channel) => channel.on("presence", { event: "sync" }, () => this.sync(channel)), {
        presenceKey: this.userId,
        onJoined: (channel) => {
          this.channel = channel;
          this.announce();
        },
      }),
      watch((activity) => {
        this.own = activity;
        this.announce();
        this.changed();
      }),
    );
  }

  stop(): void {
    for (const close of this.closers.splice(0)) close();
    this.channel = null;
    this.presence = new Map();
    this.state = {};
  }

  /** The user's own activity, or another user's presence. */
  of = (userId: string): Presence => (userId === this.userId ? this.own : (this.presence.get(userId) ?? "offline"));

  /** A number that changes whenever any presence does. */
  get current(): number {
    return this.version;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private announce(): void {
    void this.channel?.track({ status: this.own }).catch(() => undefined);
  }

  private sync(channel: RealtimeChannel): void {
    this.state = channel.presenceState() as Record<string, Array<{ status?: unknown }>>;
    this.rebuild();
    const unknown = Object.keys(this.state).some((id) => !this.known.has(id));
    if (unknown && this.now() - this.directoryReadAt >= DIRECTORY_RELOAD_MS) {
      this.directoryReadAt = this.now();
      void this.loadUserIds().then(
        (ids) => {
          this.known = new Set(ids);
          this.rebuild();
        },
        () => undefined,
      );
    }
  }

  private rebuild(): void {
    this.presence = presenceFromSync(this.state, (id) => this.known.has(id));
    this.changed();
  }

  private changed(): void {
    this.version++;
    for (const listener of this.listeners) listener();
  }
}
