import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeTopics } from "../live/fakeTopics";
import { DAY, eventRow, fakeDeskBackend, iso, taskRow } from "./deskFake";
import { DeskStore } from "./deskStore";

const NOW = Date.parse("2027-01-10T12:00:00Z");
const TOPIC = "leaddesk-changes:me";
const settle = () => vi.advanceTimersByTimeAsync(0);
/** Past the time the screen hears of changes. */
const published = () => vi.advanceTimersByTimeAsync(300);

function setup(fill: (tables: ReturnType<typeof fakeDeskBackend>["tables"]) => void = () => {}) {
  const backend = fakeDeskBackend();
  fill(backend.tables);
  const topics = fakeTopics();
  const store = new DeskStore(backend.api, "me", topics.topics);
  const change = (table: string, operation: string, record: unknown, old_record: unknown = null) =>
    topics.deliver(TOPIC, operation, { table, operation, record, old_record });
  return { backend, topics, store, change, data: () => store.current.data! };
}

/** A store that has read its windows once. */
async function loaded(fill?: Parameters<typeof setup>[0]) {
  const s = setup(fill);
  s.store.start();
  s.topics.join(TOPIC, false);
  await published();
  s.backend.reads.length = 0;
  return s;
}

const ids = (rows: ReadonlyArray<{ id: string }>) => rows.map((r) => r.id);

describe("the desk's data", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  it("reads its windows once the topic has joined, with sign-offs and files merged into their rows", async () => {
    const s = setup((t) => {
      t.tasks.push(taskRow("open", NOW - 400 * DAY), taskRow("done lately", NOW - 90 * DAY, { status: "done", updated_at: iso(NOW - 2 * DAY) }));
      t.tasks.push(taskRow("done long ago", NOW - 400 * DAY, { status: "failed", updated_at: iso(NOW - 31 * DAY) }));
      t.signOffs.push({ task_id: "open", user_id: "me", result: "done", signed_at: iso(NOW - DAY) });
      t.events.push(
        eventRow("next week", NOW + 7 * DAY),
        eventRow("last month", NOW - 30 * DAY),
        eventRow("daily", 0, { repeat: "daily", starts_at: null, ends_at: null }),
      );
      t.files.push({ id: "f1", event_id: "next week", path: "p", name: "agenda.txt", mime: "text/plain", size: 6, created_at: iso(NOW - DAY) });
    });
    s.store.start();
    await settle();
    expect(s.backend.reads).toEqual(["people"]);
    s.topics.join(TOPIC, false);
    await published();
    expect(s.backend.reads.sort()).toEqual(["events", "notes", "people", "tags", "tasks"]);
    expect(ids(s.data().tasks).sort()).toEqual(["done lately", "open"]);
    expect(s.data().tasks.find((t) => t.id === "open")!.signOffs).toEqual({ me: { result: "done", signedAt: iso(NOW - DAY) } });
    expect(ids(s.data().events).sort()).toEqual(["daily", "next week"]);
    expect(
      s
        .data()
        .events.find((e) => e.id === "next week")!
        .files.map((f) => f.name),
    ).toEqual(["agenda.txt"]);
  });

  it("reads anyway when the topic does not join, and again once it does", async () => {
    const s = setup((t) => t.tasks.push(taskRow("open", NOW)));
    s.store.start();
    await vi.advanceTimersByTimeAsync(3000);
    await published();
    expect(ids(s.data().tasks)).toEqual(["open"]);
    s.topics.join(TOPIC, false);
    await settle();
    expect(s.backend.reads.filter((r) => r === "tasks")).toHaveLength(2);
  });

  it.each([
    {
      what: "an inserted task shows",
      run: (s: Awaited<ReturnType<typeof loaded>>) => s.change("leaddesk_tasks", "INSERT", taskRow("new", NOW)),
      check: (s: Awaited<ReturnType<typeof loaded>>) => expect(ids(s.data().tasks)).toContain("new"),
    },
    {
      what: "a task that left the user's sight goes by its old row",
      run: (s: Awaited<ReturnType<typeof loaded>>) => s.change("leaddesk_tasks", "DELETE", null, taskRow("t1", NOW - DAY)),
      check: (s: Awaited<ReturnType<typeof loaded>>) => expect(ids(s.data().tasks)).toEqual([]),
    },
    {
      what: "a sign-off joins its task, and leaves it when taken back",
      run: (s: Awaited<ReturnType<typeof loaded>>) => {
        const off = { task_id: "t1", user_id: "cleo", result: "failed", signed_at: iso(NOW) };
        s.change("leaddesk_task_signoffs", "INSERT", off);
        s.change("leaddesk_task_signoffs", "INSERT", { ...off, user_id: "me", result: "done" });
        s.change("leaddesk_task_signoffs", "DELETE", null, off);
      },
      check: (s: Awaited<ReturnType<typeof loaded>>) => expect(Object.keys(s.data().tasks[0]!.signOffs)).toEqual(["me"]),
    },
    {
      what: "a file joins its event",
      run: (s: Awaited<ReturnType<typeof loaded>>) =>
        s.change("leaddesk_event_files", "INSERT", {
          id: "f",
          event_id: "e1",
          path: "e1/x/a.png",
          name: "a.png",
          mime: "image/png",
          size: 4,
          created_at: iso(NOW),
        }),
      check: (s: Awaited<ReturnType<typeof loaded>>) => expect(s.data().events[0]!.files.map((f) => f.name)).toEqual(["b.txt", "a.png"]),
    },
    {
      what: "a changed event replaces the held one and keeps its files",
      run: (s: Awaited<ReturnType<typeof loaded>>) =>
        s.change("leaddesk_events", "UPDATE", eventRow("e1", NOW + DAY, { title: "Moved" }), eventRow("e1", NOW + DAY)),
      check: (s: Awaited<ReturnType<typeof loaded>>) => {
        expect(s.data().events.map((e) => [e.title, e.files.length])).toEqual([["Moved", 1]]);
      },
    },
  ])("live rows: $what", async ({ run, check }) => {
    const s = await loaded((t) => {
      t.tasks.push(taskRow("t1", NOW - DAY));
      t.events.push(eventRow("e1", NOW + DAY));
      t.files.push({ id: "f0", event_id: "e1", path: "e1/y/b.txt", name: "b.txt", mime: "text/plain", size: 1, created_at: iso(NOW - DAY) });
    });
    run(s);
    await published();
    check(s);
    expect(s.backend.reads).toEqual([]);
  });

  it("keeps what changed live while a read was on its way: an update stays, a delete is not undone", async () => {
    const s = await loaded((t) => t.tasks.push(taskRow("t1", NOW - 2 * DAY), taskRow("t2", NOW - DAY)));
    const held = s.backend.hold("tasks");
    s.topics.join(TOPIC, true);
    s.change("leaddesk_tasks", "UPDATE", taskRow("t1", NOW - 2 * DAY, { title: "Edited live" }), taskRow("t1", NOW - 2 * DAY));
    s.change("leaddesk_tasks", "DELETE", null, taskRow("t2", NOW - DAY));
    held.release();
    await published();
    expect(s.data().tasks.map((t) => t.title)).toEqual(["Edited live"]);
  });

  it("reads again once per gap: a re-join all windows, a resync its table's, while hidden once when shown again", async () => {
    const s = await loaded((t) => {
      t.tasks.push(taskRow("t1", NOW - DAY));
      t.signOffs.push({ task_id: "t1", user_id: "me", result: "done", signed_at: iso(NOW - DAY) });
    });
    const reads = async (act: () => void) => {
      s.backend.reads.length = 0;
      act();
      await settle();
      return [...s.backend.reads].sort();
    };
    // Taken back while the topic was away: the read after the gap brings that too.
    s.backend.tables.signOffs.length = 0;
    expect(await reads(() => s.topics.join(TOPIC, true))).toEqual(["events", "notes", "tags", "tasks"]);
    await published();
    expect(s.data().tasks[0]!.signOffs).toEqual({});
    expect(await reads(() => s.topics.deliver(TOPIC, "resync", { table: "leaddesk_task_signoffs" }))).toEqual(["tasks"]);
    expect(
      await reads(() => {
        s.store.setShowing(false);
        s.topics.join(TOPIC, true);
        s.topics.join(TOPIC, true);
        s.topics.deliver(TOPIC, "resync", { table: "leaddesk_events" });
      }),
    ).toEqual([]);
    expect(await reads(() => s.store.setShowing(true))).toEqual(["events", "notes", "tags", "tasks"]);
    expect(await reads(() => s.store.refresh())).toEqual([]);
    expect(await reads(() => s.store.reconnected())).toEqual(["events", "notes", "people", "tags", "tasks"]);
  });

  it("lets a burst of live rows reach the screen a few times, not once per row", async () => {
    const s = await loaded();
    let heard = 0;
    s.store.subscribe(() => heard++);
    for (let i = 0; i < 200; i++) s.change("leaddesk_tasks", "INSERT", taskRow(`t${i}`, NOW + i));
    await vi.advanceTimersByTimeAsync(1000);
    expect(s.data().tasks).toHaveLength(200);
    expect(heard).toBeLessThanOrEqual(2);
  });

  it("shows the user's own writes at once, and their later broadcast changes nothing", async () => {
    const s = await loaded((t) => {
      t.tasks.push(taskRow("t1", NOW - DAY, { assignee_ids: ["me"] }));
      t.events.push(eventRow("e1", NOW + DAY));
    });
    await s.store.saveTask(null, { title: "Fresh", description: "", status: "todo", priority: "normal", assigneeIds: [], dueDate: null });
    await s.store.signTask("t1", "done");
    await s.store.attachFile("e1", new File(["x"], "notes.txt", { type: "text/plain" }));
    await published();
    expect(s.data().tasks.map((t) => [t.title, t.status, Object.keys(t.signOffs)])).toEqual([
      ["t1", "done", ["me"]],
      ["Fresh", "todo", []],
    ]);
    expect(s.data().events[0]!.files.map((f) => f.name)).toEqual(["notes.txt"]);
    for (const row of s.backend.tables.tasks) s.change("leaddesk_tasks", "INSERT", row);
    for (const row of s.backend.tables.signOffs) s.change("leaddesk_task_signoffs", "INSERT", row);
    await published();
    expect(s.data().tasks.map((t) => [t.title, Object.keys(t.signOffs)])).toEqual([
      ["t1", ["me"]],
      ["Fresh", []],
    ]);
    expect(s.backend.reads).toEqual([]);
  });

  it("pages back behind the windows on request, and keeps those pages through a new read", async () => {
    const s = await loaded((t) => {
      for (let i = 0; i < 250; i++) t.tasks.push(taskRow(`old${i}`, NOW - (100 + i) * DAY, { status: "done", updated_at: iso(NOW - (40 + i) * DAY) }));
      t.events.push(eventRow("last month", NOW - 30 * DAY), eventRow("last year", NOW - 400 * DAY));
    });
    expect(s.data().tasks).toEqual([]);
    s.store.showOlderTasks();
    await published();
    expect(s.data().older.tasks).toMatchObject({ loaded: 200, more: true });
    s.store.showOlderTasks();
    await published();
    expect(s.data().older.tasks).toMatchObject({ loaded: 250, more: false });
    s.store.loadEarlierEvents();
    await published();
    expect(s.data().older.events).toMatchObject({ loaded: 2, more: false, reach: iso(NOW - 400 * DAY) });
    s.topics.join(TOPIC, true);
    await published();
    expect(s.data().tasks).toHaveLength(250);
    expect(ids(s.data().events)).toEqual(["last month", "last year"].sort());
  });

  it("reads a task a notification names on its own when the window does not hold it", async () => {
    const s = await loaded((t) => t.tasks.push(taskRow("old", NOW - 400 * DAY, { status: "done", updated_at: iso(NOW - 300 * DAY) })));
    expect(await s.store.reveal("tasks", "old")).toBe(true);
    expect(await s.store.reveal("tasks", "gone")).toBe(false);
    await published();
    expect(ids(s.data().tasks)).toEqual(["old"]);
  });

  it("shows a failed read's error until it is read again, and tries again by itself", async () => {
    const s = setup();
    s.backend.failing.add("notes");
    s.store.start();
    s.topics.join(TOPIC, false);
    await published();
    expect(s.store.current).toEqual({ data: null, error: "Could not load LeadDesk." });
    s.backend.failing.clear();
    await vi.advanceTimersByTimeAsync(1000);
    await published();
    expect(s.store.current.error).toBeNull();
    expect(s.data().notes).toEqual([]);
  });
});
