import { describe, expect, it, vi } from "vitest";
import type { RealtimeChannel } from "@supabase/supabase-js";
import { LiveCollection } from "./collection";
import { Reread, type Schedule } from "./reread";
import { KeyedThrottle } from "./throttle";
import { TopicHub, type ChannelHost } from "./topics";

type Row = { id: string; at: number; text: string };
const row = (id: string, at: number, text = id): Row => ({ id, at, text });
const byTime = (a: Row, b: Row) => a.at - b.at || a.id.localeCompare(b.id);

describe("LiveCollection", () => {
  it.each([
    {
      what: "a row that arrived while the read was on its way stays",
      run: (c: LiveCollection<Row>) => {
        const asked = c.mark();
        c.put(row("live", 5));
        c.load(asked, [row("a", 1)]);
      },
      ids: ["a", "live"],
    },
    {
      what: "a row deleted live after the read was asked for does not come back",
      run: (c: LiveCollection<Row>) => {
        c.load(c.mark(), [row("a", 1), row("b", 2)]);
        const asked = c.mark();
        c.remove("b");
        c.load(asked, [row("a", 1), row("b", 2)]);
      },
      ids: ["a"],
    },
    {
      what: "rows the read covers but lacks are gone; those it does not cover stay",
      run: (c: LiveCollection<Row>) => {
        c.load(c.mark(), [row("old", 1), row("a", 5), row("b", 6)]);
        c.load(c.mark(), [row("a", 5)], (r) => r.at >= 5);
      },
      ids: ["old", "a"],
    },
    {
      what: "a read that covers nothing only adds and refreshes",
      run: (c: LiveCollection<Row>) => {
        c.load(c.mark(), [row("a", 1), row("b", 2)]);
        c.load(c.mark(), [row("c", 3)], "none");
      },
      ids: ["a", "b", "c"],
    },
    {
      what: "duplicates collapse and order is by time, then id",
      run: (c: LiveCollection<Row>) => {
        c.put(row("b", 2));
        c.load(c.mark(), [row("b", 2), row("c", 1), row("a", 2)]);
        c.put(row("c", 1));
      },
      ids: ["c", "a", "b"],
    },
  ])("$what", ({ run, ids }) => {
    const c = new LiveCollection<Row>(byTime);
    run(c);
    expect(c.list.map((r) => r.id)).toEqual(ids);
  });

  it("keeps the live version over an older read's", () => {
    const c = new LiveCollection<Row>(byTime);
    c.load(c.mark(), [row("a", 1, "first")]);
    const asked = c.mark();
    c.update("a", (r) => ({ ...r, text: "edited live" }));
    c.load(asked, [row("a", 1, "first")]);
    expect(c.get("a")?.text).toBe("edited live");
    c.load(c.mark(), [row("a", 1, "read later")]);
    expect(c.get("a")?.text).toBe("read later");
  });
});

/** A schedule whose timers run when the test says. */
function manualSchedule() {
  const pending: Array<{ run: () => void; ms: number; cancelled: boolean }> = [];
  const schedule: Schedule = (run, ms) => {
    const entry = { run, ms, cancelled: false };
    pending.push(entry);
    return () => (entry.cancelled = true);
  };
  const fire = () => {
    const due = pending.splice(0).filter((p) => !p.cancelled);
    for (const p of due) p.run();
    return due.map((p) => p.ms);
  };
  return { schedule, fire, pending };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("Reread", () => {
  it("runs once more after the running read when asked meanwhile, not once per ask", async () => {
    let release = () => {};
    const read = vi.fn(() => new Promise<void>((r) => (release = r)));
    const reread = new Reread(read, manualSchedule().schedule);
    reread.request();
    reread.request();
    reread.request();
    expect(read).toHaveBeenCalledTimes(1);
    release();
    await settle();
    expect(read).toHaveBeenCalledTimes(2);
    release();
    await settle();
    expect(read).toHaveBeenCalledTimes(2);
  });

  it("tries a failed read again with growing pauses until it succeeds", async () => {
    const { schedule, fire } = manualSchedule();
    let failuresLeft = 3;
    const read = vi.fn(async () => {
      if (failuresLeft-- > 0) throw new Error("network");
    });
    const reread = new Reread(read, schedule);
    reread.request();
    const pauses: number[] = [];
    for (let i = 0; i < 4; i++) {
      await settle();
      pauses.push(...fire());
    }
    expect(pauses).toEqual([1000, 2000, 4000]);
    expect(read).toHaveBeenCalledTimes(4);
    expect(reread.failing).toBe(false);
  });
});

describe("KeyedThrottle", () => {
  it("applies the first value at once and only the latest of a burst afterwards, per key", () => {
    const { schedule, fire } = manualSchedule();
    const applied: string[] = [];
    const throttle = new KeyedThrottle<number>(250, (key, v) => applied.push(`${key}=${v}`), schedule);
    for (let i = 1; i <= 20_000; i++) throttle.push("ann", i);
    throttle.push("bob", 1);
    fire();
    fire();
    expect(applied).toEqual(["ann=1", "bob=1", "ann=20000"]);
  });
});

/** Channels that report to the test what the realtime client would. */
function fakeHost() {
  const made: Array<{ topic: string; config: Record<string, unknown>; status: (s: string) => void; channel: RealtimeChannel; tracked: unknown[] }> = [];
  const removed: string[] = [];
  const host: ChannelHost = {
    channel(topic, { config }) {
      const handlers: Record<string, (m: unknown) => void> = {};
      const entry = { topic, config, status: (_: string) => {}, channel: null as unknown as RealtimeChannel, tracked: [] as unknown[] };
      const channel = {
        on(type: string, _filter: unknown, handler: (m: unknown) => void) {
          handlers[type] = handler;
          return channel;
        },
        subscribe(cb: (s: string) => void) {
          entry.status = cb;
          return channel;
        },
        send: vi.fn(async () => "ok"),
        track: vi.fn(async (p: unknown) => {
          entry.tracked.push(p);
          return "ok";
        }),
        presenceState: () => ({}),
        deliver: (event: string, payload: unknown) => handlers.broadcast?.({ event, payload }),
      };
      entry.channel = channel as unknown as RealtimeChannel;
      made.push(entry);
      return entry.channel;
    },
    async removeChannel(channel) {
      removed.push(made.find((m) => m.channel === channel)!.topic);
      return "ok";
    },
  };
  return { host, made, removed };
}

describe("TopicHub", () => {
  it("joins a topic once for all its listeners and tells each of every join, first and again", async () => {
    const { host, made, removed } = fakeHost();
    const hub = new TopicHub(host);
    const a = { joined: vi.fn(), broadcast: vi.fn() };
    const b = { joined: vi.fn() };
    const stopA = hub.listen("tallowin-messages:me", a);
    const stopB = hub.listen("tallowin-messages:me", b);
    await settle();
    expect(made).toHaveLength(1);
    expect(made[0]!.config).toEqual({ private: true });
    made[0]!.status("SUBSCRIBED");
    made[0]!.status("CHANNEL_ERROR");
    made[0]!.status("SUBSCRIBED");
    expect(a.joined.mock.calls).toEqual([[false], [true]]);
    expect(b.joined.mock.calls).toEqual([[false], [true]]);
    (made[0]!.channel as unknown as { deliver: (e: string, p: unknown) => void }).deliver("INSERT", { record: { id: "m1" } });
    expect(a.broadcast).toHaveBeenCalledWith("INSERT", { record: { id: "m1" } });

    // A listener that comes after the join hears it too.
    const late = { joined: vi.fn() };
    hub.listen("tallowin-messages:me", late);
    await settle();
    expect(late.joined).toHaveBeenCalledWith(false);
    stopA();
    stopB();
    expect(removed).toEqual([]);
  });

  it("leaves a topic with its last listener and joins it anew only once the old channel is gone", async () => {
    const { host, made, removed } = fakeHost();
    const hub = new TopicHub(host);
    const stop = hub.listen("conversation:c1", {});
    await settle();
    stop();
    expect(removed).toEqual(["conversation:c1"]);
    hub.listen("conversation:c1", {});
    await settle();
    await settle();
    expect(made).toHaveLength(2);
  });

  it("tracks this page's presence again after every join", async () => {
    const { host, made } = fakeHost();
    const hub = new TopicHub(host);
    hub.listen("presence:me", {}, { presenceKey: "me" });
    await settle();
    expect(made[0]!.config).toEqual({ private: true, presence: { key: "me", enabled: true } });
    hub.track("presence:me", { status: "online" });
    made[0]!.status("SUBSCRIBED");
    made[0]!.status("TIMED_OUT");
    made[0]!.status("SUBSCRIBED");
    expect(made[0]!.tracked).toEqual([{ status: "online" }, { status: "online" }]);
  });
});
