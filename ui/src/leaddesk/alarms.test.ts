import { describe, expect, it } from "vitest";
import { countdowns, rowNotice, tickFrom, tickNotices, timeLeftLabel, unreadEvents, unreadTasks } from "./alarms";
import type { DeskEvent } from "./events";
import type { Task } from "./tasks";

const event = (change: Partial<DeskEvent>): DeskEvent => ({
  id: "e",
  title: "Sync",
  notes: "",
  location: "",
  repeat: "none",
  timeZone: "UTC",
  startsAt: "2026-12-15T10:00:00Z",
  endsAt: "2026-12-15T10:30:00Z",
  startTime: null,
  endTime: null,
  createdBy: "boss",
  participantIds: ["me"],
  visibility: "leaders",
  locked: false,
  tagIds: [],
  alarmMinutes: 10,
  files: [],
  ...change,
});
const t = (hms: string) => Date.parse(`2026-12-15T${hms}Z`);

/** Every tick of 30 seconds from `start` to `end`, with the notices each raised. */
function run(events: DeskEvent[], start: number, end: number) {
  const raised: Array<[string, string]> = [];
  let previous = start;
  for (let now = start + 30_000; now <= end; now += 30_000) {
    for (const n of tickNotices(events, "me", tickFrom(previous, now), now)) raised.push([new Date(now).toISOString().slice(11, 19), n.title]);
    previous = now;
  }
  return raised;
}

describe("lead desk alarms", () => {
  it("raises a 10-minute alarm once between 09:50 and 09:50:30, then the start, and counts down in between", () => {
    expect(run([event({})], t("09:45:00"), t("10:05:00"))).toEqual([
      ["09:50:00", "Starts in 10 minutes: Sync"],
      ["10:00:00", "Starting now: Sync"],
    ]);
    expect(countdowns([event({})], "me", t("09:49:59"), new Set())).toEqual([]);
    expect(countdowns([event({})], "me", t("09:55:00"), new Set()).map((c) => c.key)).toEqual([`e:${t("10:00:00")}`]);
    expect(countdowns([event({})], "me", t("09:55:00"), new Set([`e:${t("10:00:00")}`]))).toEqual([]);
    expect(countdowns([event({})], "me", t("10:00:00"), new Set())).toEqual([]);
  });

  it("after sleeping from 09:00 to 09:58 raises nothing older than five minutes", () => {
    const now = t("09:58:00");
    expect(tickNotices([event({})], "me", tickFrom(t("09:00:00"), now), now)).toEqual([]);
    const earlier = event({ id: "f", startsAt: "2026-12-15T09:55:00Z", endsAt: "2026-12-15T11:00:00Z", alarmMinutes: null });
    expect(tickNotices([earlier], "me", tickFrom(t("09:00:00"), now), now).map((n) => n.title)).toEqual(["Starting now: Sync"]);
  });

  it("raises one alarm a day for a daily event, the key naming the occurrence", () => {
    const daily = event({ repeat: "daily", startsAt: null, endsAt: null, startTime: "10:00", endTime: "10:15", alarmMinutes: 5 });
    const keys = [t("09:55:00"), t("09:55:00") + 86_400_000].map((now) => tickNotices([daily], "me", now - 30_000, now)[0]!.key);
    expect(keys).toEqual([`alarm:e:${t("10:00:00")}`, `alarm:e:${t("10:00:00") + 86_400_000}`]);
    expect(tickNotices([{ ...daily, participantIds: [] }], "me", t("09:54:30"), t("09:55:00"))).toEqual([]);
  });

  it("reads time left, and the notices of notification rows", () => {
    expect([500, 1000, 59_001, 60_000, 3_600_000, 3_900_000].map(timeLeftLabel)).toEqual(["1 second", "1 second", "1 minute", "1 minute", "1 h", "1 h 5 min"]);
    const row = { id: "n1", kind: "task_failed", event_id: null, task_id: "t1", title: "Batch 7", actor_id: "a" };
    expect(rowNotice(row, "Ana")).toMatchObject({ key: "signed:n1", title: "Ana marked a task failed", text: "Batch 7", section: "tasks", itemId: "t1" });
    expect(rowNotice({ ...row, kind: "event_added", event_id: "e1" }, "Ana")).toMatchObject({ key: "added:n1", title: "Added to an event", itemId: "e1" });
  });

  it("never counts own events as unread, and counts assigned tasks until opened", () => {
    expect(unreadEvents([event({ createdBy: "me" }), event({ id: "x" })], "me", new Set()).map((e) => e.id)).toEqual(["x"]);
    const task = { id: "t", assigneeIds: ["me"] } as Task;
    expect(unreadTasks([task], "me", new Set()).length).toBe(1);
    expect(unreadTasks([task], "me", new Set(["t"])).length).toBe(0);
  });
});
