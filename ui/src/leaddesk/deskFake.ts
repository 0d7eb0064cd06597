// Tests' stand-in for the desk's backend: tables of rows as the database
// sends them, read through the same windows the real queries filter by,
// with every read counted and any read held back until the test lets it go.
// Only tests import it.
import type { DeskBackend, NotifierBackend } from "./deskApi";
import { embeddedFiles, eventFromRow, fileFromRow, tagFromRow } from "./events";
import { embeddedSignOffs, noteFromRow, taskFromRow } from "./tasks";
import { HISTORY_PAGE, inEventWindow, inTaskWindow } from "./windows";

type Row = Record<string, unknown>;

export const DAY = 86_400_000;
export const iso = (t: number) => new Date(t).toISOString();

export function taskRow(id: string, at: number, change: Row = {}): Row {
  return {
    id,
    title: id,
    notes: "",
    assignee_notes: "",
    status: "todo",
    priority: "normal",
    assignee_ids: [],
    due_date: null,
    time_zone: "UTC",
    created_by: "boss",
    created_at: iso(at),
    updated_at: iso(at),
    ...change,
  };
}

export function eventRow(id: string, start: number, change: Row = {}): Row {
  return {
    id,
    title: id,
    notes: "",
    location: "",
    repeat: "none",
    time_zone: "UTC",
    starts_at: iso(start),
    ends_at: iso(start + 3_600_000),
    start_time: null,
    end_time: null,
    created_by: "boss",
    participant_ids: [],
    visibility: "leaders",
    locked: false,
    tag_ids: [],
    alarm_minutes: null,
    ...change,
  };
}

/** A read the test holds back: it answers what the tables held when it was asked, once released. */
interface Held {
  release(): void;
}

export function fakeDeskBackend(me = "me") {
  const tables = {
    tasks: [] as Row[],
    signOffs: [] as Row[],
    events: [] as Row[],
    files: [] as Row[],
    tags: [] as Row[],
    notes: [] as Row[],
  };
  const reads: string[] = [];
  const holding = new Set<string>();
  const waiting: Array<{ kind: string; go: () => void }> = [];
  const failing = new Set<string>();

  /** Counts the read and answers the tables as they are now, after any hold. */
  async function read<T>(kind: string, answer: () => T): Promise<T> {
    reads.push(kind);
    if (failing.has(kind)) throw new Error(`${kind} failed`);
    const snapshot = answer();
    if (holding.has(kind)) await new Promise<void>((go) => waiting.push({ kind, go }));
    return snapshot;
  }

  const withOffs = (rows: Row[]) => rows.map((t) => ({ ...t, leaddesk_task_signoffs: tables.signOffs.filter((s) => s.task_id === t.id) }));
  const withFiles = (rows: Row[]) => rows.map((e) => ({ ...e, leaddesk_event_files: tables.files.filter((f) => f.event_id === e.id) }));
  const tasksOf = (rows: Row[]) => ({ tasks: rows.map(taskFromRow), signOffs: withOffs(rows).flatMap(embeddedSignOffs) });
  const eventsOf = (rows: Row[]) => ({ events: rows.map(eventFromRow), files: withFiles(rows).flatMap(embeddedFiles) });
  const desc = (column: string) => (a: Row, b: Row) => Date.parse(String(b[column])) - Date.parse(String(a[column])) || (String(b.id) < String(a.id) ? -1 : 1);

  const api: DeskBackend = {
    taskWindow: (w) => read("tasks", () => tasksOf(tables.tasks.filter((t) => inTaskWindow(taskFromRow(t), w)))),
    olderTasks: (w, cursor) =>
      read("older tasks", () =>
        tasksOf(
          tables.tasks
            .filter((t) => (t.status === "done" || t.status === "failed") && Date.parse(String(t.updated_at)) < Date.parse(w.finishedSince))
            .sort(desc("created_at"))
            .filter((t) => !cursor || desc("created_at")({ created_at: cursor.at, id: cursor.id }, t) < 0)
            .slice(0, HISTORY_PAGE),
        ),
      ),
    eventWindow: (w) => read("events", () => eventsOf(tables.events.filter((e) => inEventWindow(eventFromRow(e), w)))),
    earlierEvents: (w, cursor) =>
      read("earlier events", () =>
        eventsOf(
          tables.events
            .filter((e) => e.repeat === "none" && Date.parse(String(e.ends_at)) <= Date.parse(w.from))
            .sort(desc("starts_at"))
            .filter((e) => !cursor || desc("starts_at")({ starts_at: cursor.at, id: cursor.id }, e) < 0)
            .slice(0, HISTORY_PAGE),
        ),
      ),
    task: (id) => read("task", () => tasksOf(tables.tasks.filter((t) => t.id === id))),
    event: (id) => read("event", () => eventsOf(tables.events.filter((e) => e.id === id))),
    tags: () => read("tags", () => tables.tags.map(tagFromRow)),
    notes: () => read("notes", () => tables.notes.map(noteFromRow)),
    people: () => read("people", () => ({ directory: [], canAddTasks: true })),
    saveTask: async (existing, input) => {
      const row = taskRow(existing?.id ?? `new-${tables.tasks.length}`, Date.now(), { title: input.title, assignee_ids: input.assigneeIds });
      tables.tasks = [...tables.tasks.filter((t) => t.id !== row.id), row];
      return tasksOf([row]);
    },
    deleteTask: async (id) => void (tables.tasks = tables.tasks.filter((t) => t.id !== id)),
    saveAssigneeNotes: async () => tasksOf([]),
    signTask: async (id, outcome) => {
      tables.signOffs = tables.signOffs.filter((s) => !(s.task_id === id && s.user_id === me));
      if (outcome) tables.signOffs.push({ task_id: id, user_id: me, result: outcome, signed_at: iso(Date.now()) });
      return outcome === "done" ? "done" : "doing";
    },
    saveNote: async () => null,
    deleteNote: async () => {},
    saveEvent: async (id, values) => {
      const row = eventRow(id ?? `new-event-${tables.events.length}`, Date.now(), { ...values });
      tables.events = [...tables.events.filter((e) => e.id !== row.id), row];
      return { id: String(row.id), ...eventsOf([row]) };
    },
    deleteEvent: async (e) => void (tables.events = tables.events.filter((x) => x.id !== e.id)),
    attachFile: async (eventId, file) => {
      const row = {
        id: `file-${tables.files.length}`,
        event_id: eventId,
        path: `${eventId}/x/${file.name}`,
        name: file.name,
        mime: file.type,
        size: file.size,
        created_at: iso(Date.now()),
      };
      tables.files.push(row);
      return fileFromRow(row);
    },
    detachFiles: async (files) => void (tables.files = tables.files.filter((f) => !files.some((x) => x.id === f.id))),
  };

  return {
    api,
    tables,
    reads,
    failing,
    /** Reads of `kind` wait from now on until `release`. */
    hold(kind: string): Held {
      holding.add(kind);
      return {
        release() {
          holding.delete(kind);
          const [go, stay] = [waiting.filter((w) => w.kind === kind), waiting.filter((w) => w.kind !== kind)];
          waiting.splice(0, waiting.length, ...stay);
          for (const w of go) w.go();
        },
      };
    },
  };
}

/** The notifier's backend over the same kind of tables. */
export function fakeNotifierBackend(me = "me") {
  const tables = { tasks: [] as Row[], events: [] as Row[], eventReads: [] as string[], taskReads: [] as string[], notifications: [] as Row[] };
  const reads: string[] = [];
  const writes: string[] = [];
  const count = <T>(kind: string, answer: () => T) => {
    reads.push(kind);
    return Promise.resolve(answer());
  };
  const api: NotifierBackend = {
    pendingNotifications: () => count("notifications", () => tables.notifications.filter((n) => !n.delivered_at) as never),
    markDelivered: async (id, at) => {
      writes.push(`delivered ${id}`);
      for (const n of tables.notifications) if (n.id === id) n.delivered_at = at;
    },
    person: async () => null,
    alarmEvents: (w) => count("alarms", () => tables.events.map(eventFromRow).filter((e) => e.participantIds.includes(me) && inEventWindow(e, w))),
    eventMarks: (w) =>
      count("event marks", () =>
        tables.events
          .map(eventFromRow)
          .filter((e) => inEventWindow(e, w) && e.createdBy !== me)
          .map((e) => ({ id: e.id, createdBy: e.createdBy })),
      ),
    eventReads: () => count("event reads", () => [...tables.eventReads]),
    assignedTasks: (w) =>
      count("tasks", () =>
        tables.tasks
          .map(taskFromRow)
          .filter((t) => t.assigneeIds.includes(me) && inTaskWindow(t, w))
          .map((t) => ({ id: t.id, assigneeIds: t.assigneeIds })),
      ),
    taskReads: () => count("task reads", () => [...tables.taskReads]),
    markEventRead: async (id) => void writes.push(`event read ${id}`),
    markTaskRead: async (id) => void writes.push(`task read ${id}`),
  };
  return { api, tables, reads, writes };
}
