import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeTopics } from "../live/fakeTopics";
import { DAY, eventRow, fakeNotifierBackend, iso, taskRow } from "./deskFake";
import { DeskNotifier } from "./notifier";

const NOW = Date.parse("2027-01-10T09:00:00Z");
const MINUTE = 60_000;
const TOPIC = "leaddesk-changes:me";
const settle = () => vi.advanceTimersByTimeAsync(0);

function setup(fill: (tables: ReturnType<typeof fakeNotifierBackend>["tables"]) => void = () => {}) {
  const backend = fakeNotifierBackend();
  fill(backend.tables);
  const topics = fakeTopics();
  const shown: string[] = [];
  const notifier = new DeskNotifier(backend.api, "me", topics.topics, (title, _text, target) => shown.push(`${title}|${target}`));
  const change = (table: string, operation: string, record: unknown, old_record: unknown = null) =>
    topics.deliver(TOPIC, operation, { table, operation, record, old_record });
  return { backend, topics, notifier, shown, change };
}

/** Signed in as a lead: the notifier and its desk part started, the topic joined. */
async function signedIn(fill?: Parameters<typeof setup>[0]) {
  const s = setup(fill);
  s.notifier.start();
  s.notifier.startDesk();
  s.topics.join(TOPIC, false);
  await vi.advanceTimersByTimeAsync(300);
  return s;
}

const alarmed = (id: string, start: number, change = {}) => eventRow(id, start, { participant_ids: ["me"], alarm_minutes: 10, ...change });

describe("the lead desk notifier", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  it("shows a notification that comes by channel and by poll once, marks it delivered, and keeps four toasts", async () => {
    const row = { id: "n1", kind: "task_assigned", event_id: null, task_id: "t1", title: "Batch 7", actor_id: null };
    const s = setup((t) => t.notifications.push({ ...row }));
    s.notifier.start();
    s.topics.deliver("leaddesk-notifications-me", "INSERT", { record: row });
    await settle();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(s.shown).toEqual(["Task assigned to you|desk:tasks:t1"]);
    expect(s.backend.writes).toContain("delivered n1");

    for (const key of ["a", "b", "c", "d", "e"]) s.notifier.notify({ key, title: key, text: "", section: "schedule", itemId: null, personId: null });
    expect(s.notifier.current.toasts.map((t) => t.key)).toEqual(["b", "c", "d", "e"]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(s.notifier.current.toasts).toEqual([]);
    s.notifier.stop();
  });

  it.each([
    { what: "once the desk's topic has joined", join: true },
    { what: "while the desk's topic cannot join", join: false },
  ])("raises an alarm due two minutes after sign-in, the desk never opened, $what", async ({ join }) => {
    const s = setup((t) => t.events.push(alarmed("call", NOW + 12 * MINUTE, { title: "Client call" })));
    s.notifier.start();
    s.notifier.startDesk();
    if (join) s.topics.join(TOPIC, false);
    await vi.advanceTimersByTimeAsync(MINUTE);
    expect(s.shown).toEqual([]);
    expect(s.notifier.current.events.map((e) => e.id)).toEqual(["call"]);
    await vi.advanceTimersByTimeAsync(90_000);
    expect(s.shown).toEqual(["Starts in 10 minutes: Client call|desk:schedule:call"]);
  });

  it("reads the alarms, marks and tasks again after every reconnection and re-join, a resync only its table's", async () => {
    const s = await signedIn();
    const reads = async (act: () => void) => {
      s.backend.reads.length = 0;
      act();
      await settle();
      return [...s.backend.reads].sort();
    };
    const desk = ["alarms", "event marks", "event reads", "task reads", "tasks"];
    expect(await reads(() => s.notifier.reconnected())).toEqual([...desk, "notifications"].sort());
    expect(await reads(() => s.topics.join(TOPIC, true))).toEqual(desk);
    expect(await reads(() => s.topics.deliver(TOPIC, "resync", { table: "leaddesk_tasks" }))).toEqual(["task reads", "tasks"]);
    expect(await reads(() => s.topics.deliver(TOPIC, "resync", { table: "leaddesk_notes" }))).toEqual([]);
    expect(await reads(() => vi.advanceTimersByTime(5 * MINUTE))).toContain("alarms");
  });

  it("keeps its alarms current from the desk's rows: an added event rings, one the user left or that went does not", async () => {
    const s = await signedIn((t) => t.events.push(alarmed("left", NOW + 20 * MINUTE), alarmed("gone", NOW + 20 * MINUTE)));
    const rows = [
      alarmed("added", NOW + 20 * MINUTE, { title: "Added" }),
      eventRow("left", NOW + 20 * MINUTE, { alarm_minutes: 10 }),
      alarmed("next month", NOW + 30 * DAY),
    ];
    s.backend.tables.events = rows;
    s.change("leaddesk_events", "INSERT", rows[0]);
    s.change("leaddesk_events", "UPDATE", rows[1], alarmed("left", NOW + 20 * MINUTE));
    s.change("leaddesk_events", "DELETE", null, alarmed("gone", NOW + 20 * MINUTE));
    s.change("leaddesk_events", "INSERT", rows[2]);
    await vi.advanceTimersByTimeAsync(11 * MINUTE);
    expect(s.shown).toEqual(["Starts in 10 minutes: Added|desk:schedule:added"]);
    expect(s.backend.reads.filter((r) => r === "alarms")).toHaveLength(3);
  });

  it("does not let the desk's older copy bring back an event deleted live", async () => {
    const s = await signedIn((t) => t.events.push(alarmed("e", NOW + 20 * MINUTE)));
    const old = { ...s.notifier.current.events[0]!, files: [] };
    s.change("leaddesk_events", "DELETE", null, alarmed("e", NOW + 20 * MINUTE));
    s.notifier.deskLoaded([old]);
    s.notifier.deskLoaded([{ ...old, id: "saved here", title: "Saved here" }]);
    await vi.advanceTimersByTimeAsync(300);
    expect(s.notifier.current.events.map((e) => e.id)).toEqual(["saved here"]);
  });

  it("counts unread what others made or assigned the user until it is opened, live rows included", async () => {
    const s = await signedIn((t) => {
      t.events.push(eventRow("theirs", NOW + DAY), eventRow("mine", NOW + DAY, { created_by: "me" }), eventRow("opened", NOW + DAY));
      t.eventReads.push("opened");
      t.tasks.push(taskRow("assigned", NOW - DAY, { assignee_ids: ["me"] }), taskRow("others'", NOW - DAY, { assignee_ids: ["cleo"] }));
    });
    expect(s.notifier.current.unreadEvents).toEqual(["theirs"]);
    expect(s.notifier.current.unreadTasks).toEqual(["assigned"]);
    s.change(
      "leaddesk_tasks",
      "UPDATE",
      taskRow("others'", NOW - DAY, { assignee_ids: ["cleo", "me"] }),
      taskRow("others'", NOW - DAY, { assignee_ids: ["cleo"] }),
    );
    s.change("leaddesk_events", "DELETE", null, eventRow("theirs", NOW + DAY));
    s.notifier.markTaskRead("assigned");
    await vi.advanceTimersByTimeAsync(300);
    expect(s.notifier.current.unreadEvents).toEqual([]);
    expect(s.notifier.current.unreadTasks).toEqual(["others'"]);
    expect(s.backend.writes).toContain("task read assigned");
  });

  it("holds for its marks only the desk's windows: long-finished tasks and old events do not count", async () => {
    const s = await signedIn((t) => {
      t.events.push(eventRow("last month", NOW - 30 * DAY));
      t.tasks.push(taskRow("done long ago", NOW - 90 * DAY, { assignee_ids: ["me"], status: "done", updated_at: iso(NOW - 40 * DAY) }));
    });
    expect(s.notifier.current).toMatchObject({ unreadEvents: [], unreadTasks: [], events: [] });
  });
});
