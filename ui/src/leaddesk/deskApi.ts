// The lead desk on the backend: the reads of the desk's windows and of the
// history behind them, the notifier's reads, and the writes, each answering
// with the rows it wrote so the screen shows them before their broadcast
// comes. Every read that could pass the hosted project's 1,000 rows per
// answer goes page by page; no request names rows by a list of ids. Failures
// are thrown as errors whose message is the backend's, or the sentence given.
import type { SupabaseClient } from "@supabase/supabase-js";
import { errorText } from "../backend";
import { PAGE_ROWS, readKeyset } from "../backend/pages";
import { safeFileName } from "../chat/messages";
import type { NotifyPerson } from "../desktop";
import { loadDirectory, type DirectoryEntry } from "../people/directory";
import { localZone } from "../time/zones";
import type { NotificationRow } from "./alarms";
import {
  embeddedFiles,
  eventFromRow,
  fileFromRow,
  MAX_FILE_BYTES,
  tagFromRow,
  type DeskEvent,
  type EventFile,
  type EventValues,
  type FileRow,
  type Tag,
} from "./events";
import { embeddedSignOffs, noteFromRow, taskFromRow, type Note, type Priority, type Result, type SignOffRow, type Task, type TaskStatus } from "./tasks";
import { beforeCursor, eventWindowFilter, HISTORY_PAGE, taskWindowFilter, type Cursor, type EventWindow, type TaskWindow } from "./windows";

/** A failure with the backend's own words, or `fallback` when it has none. */
export class DeskError extends Error {}
const fail = (error: unknown, fallback: string) => new DeskError(errorText(error).trim() || fallback);
const LOAD_FAILED = "Could not load LeadDesk.";

type Row = Record<string, unknown>;
type Answer = PromiseLike<{ data: unknown; error: unknown }>;

async function rows(query: Answer, fallback = LOAD_FAILED): Promise<Row[]> {
  const { data, error } = await query;
  if (error) throw fail(error, fallback);
  return (data ?? []) as Row[];
}

/** Every row of a read, a page of ids at a time: keyset pages stay whole while rows come and go. */
async function byId(page: (after: string | null) => Answer, key = "id"): Promise<Row[]> {
  try {
    return await readKeyset<Row>((after) => page(after ? String(after[key]) : null) as PromiseLike<{ data: Row[] | null; error: unknown }>, PAGE_ROWS);
  } catch (error) {
    throw fail(error, LOAD_FAILED);
  }
}

export const TASK_COLUMNS = "id, title, notes, assignee_notes, status, priority, assignee_ids, due_date, time_zone, created_by, created_at, updated_at";
const TASK_SELECT = `${TASK_COLUMNS}, leaddesk_task_signoffs(task_id, user_id, result, signed_at)`;
export const EVENT_COLUMNS =
  "id, title, notes, location, repeat, time_zone, starts_at, ends_at, start_time, end_time, created_by, participant_ids, visibility, locked, tag_ids, alarm_minutes";
const FILE_COLUMNS = "id, event_id, path, name, mime, size, created_at";
const EVENT_SELECT = `${EVENT_COLUMNS}, leaddesk_event_files(${FILE_COLUMNS})`;
const FILES_ORDER = { referencedTable: "leaddesk_event_files" } as const;

/** Tasks as read, with the sign-offs their rows carried. */
export interface TaskRows {
  tasks: Task[];
  signOffs: SignOffRow[];
}

/** Events as read, with the files their rows carried. */
export interface EventRows {
  events: DeskEvent[];
  files: FileRow[];
}

const taskRows = (list: Row[]): TaskRows => ({ tasks: list.map(taskFromRow), signOffs: list.flatMap(embeddedSignOffs) });
const eventRows = (list: Row[]): EventRows => ({ events: list.map(eventFromRow), files: list.flatMap(embeddedFiles) });

export interface People {
  directory: DirectoryEntry[];
  canAddTasks: boolean;
}

export interface TaskInput {
  title: string;
  description: string;
  status: TaskStatus;
  priority: Priority;
  assigneeIds: string[];
  dueDate: string | null;
}

export interface NoteInput {
  title: string;
  body: string;
  pinned: boolean;
}

/** The backend as the desk uses it, bound to one client and user. */
export interface DeskBackend {
  taskWindow(w: TaskWindow): Promise<TaskRows>;
  /** Finished tasks last changed before the window, newest first, a page after `cursor` (by creation). */
  olderTasks(w: TaskWindow, cursor: Cursor | null): Promise<TaskRows>;
  eventWindow(w: EventWindow): Promise<EventRows>;
  /** One-off events ended before the window, latest start first, a page after `cursor`. */
  earlierEvents(w: EventWindow, cursor: Cursor | null): Promise<EventRows>;
  task(id: string): Promise<TaskRows>;
  event(id: string): Promise<EventRows>;
  tags(): Promise<Tag[]>;
  notes(): Promise<Note[]>;
  people(): Promise<People>;
  saveTask(existing: Task | null, input: TaskInput): Promise<TaskRows>;
  deleteTask(id: string): Promise<void>;
  saveAssigneeNotes(id: string, notes: string): Promise<TaskRows>;
  /** Signs the user's result off (null takes it back); the task's status after it. */
  signTask(id: string, outcome: Result | null): Promise<TaskStatus | null>;
  saveNote(existing: Note | null, input: NoteInput): Promise<Note | null>;
  deleteNote(id: string): Promise<void>;
  saveEvent(existingId: string | null, values: EventValues): Promise<EventRows & { id: string }>;
  deleteEvent(event: DeskEvent): Promise<void>;
  /** The stored file's row, or null when the answer did not carry it (its broadcast will). */
  attachFile(eventId: string, file: File): Promise<FileRow | null>;
  detachFiles(files: readonly EventFile[]): Promise<void>;
}

const FILES = "leaddesk-files";

export function deskBackend(c: SupabaseClient, me: string): DeskBackend {
  const write = async (query: Answer, fallback = "That did not work."): Promise<Row[]> => rows(query, fallback);
  const removeStored = async (paths: string[]): Promise<void> => {
    if (paths.length === 0) return;
    const removed = await c.storage.from(FILES).remove(paths);
    if (removed.error) console.error(`Could not remove ${paths.length} event file(s):`, errorText(removed.error));
  };
  return {
    taskWindow: async (w) =>
      taskRows(
        await byId((after) => {
          const q = c.from("leaddesk_tasks").select(TASK_SELECT).or(taskWindowFilter(w));
          return (after ? q.gt("id", after) : q).order("id").limit(PAGE_ROWS);
        }),
      ),
    olderTasks: async (w, cursor) => {
      const q = c.from("leaddesk_tasks").select(TASK_SELECT).in("status", ["done", "failed"]).lt("updated_at", w.finishedSince);
      return taskRows(
        await rows(
          (cursor ? q.or(beforeCursor("created_at", cursor)) : q)
            .order("created_at", { ascending: false })
            .order("id", { ascending: false })
            .limit(HISTORY_PAGE),
        ),
      );
    },
    eventWindow: async (w) =>
      eventRows(
        await byId((after) => {
          const q = c.from("leaddesk_events").select(EVENT_SELECT).or(eventWindowFilter(w));
          return (after ? q.gt("id", after) : q).order("id").order("created_at", FILES_ORDER).limit(PAGE_ROWS);
        }),
      ),
    earlierEvents: async (w, cursor) => {
      const q = c.from("leaddesk_events").select(EVENT_SELECT).eq("repeat", "none").lte("ends_at", w.from);
      return eventRows(
        await rows(
          (cursor ? q.or(beforeCursor("starts_at", cursor)) : q)
            .order("starts_at", { ascending: false })
            .order("id", { ascending: false })
            .order("created_at", FILES_ORDER)
            .limit(HISTORY_PAGE),
        ),
      );
    },
    task: async (id) => taskRows(await rows(c.from("leaddesk_tasks").select(TASK_SELECT).eq("id", id))),
    event: async (id) => eventRows(await rows(c.from("leaddesk_events").select(EVENT_SELECT).eq("id", id).order("created_at", FILES_ORDER))),
    tags: async () =>
      (
        await byId((after) => {
          const q = c.from("leaddesk_event_tags").select("id, name, color, position");
          return (after ? q.gt("id", after) : q).order("id").limit(PAGE_ROWS);
        })
      ).map(tagFromRow),
    notes: async () =>
      (
        await byId((after) => {
          const q = c.from("leaddesk_notes").select("id, title, body, pinned, updated_at");
          return (after ? q.gt("id", after) : q).order("id").limit(PAGE_ROWS);
        })
      ).map(noteFromRow),
    people: async () => {
      const [directory, permission] = await Promise.all([
        loadDirectory(c).catch((error: unknown) => {
          throw fail(error, LOAD_FAILED);
        }),
        rows(c.from("task_permissions").select("can_add_tasks").eq("user_id", me)),
      ]);
      return { directory, canAddTasks: permission[0]?.can_add_tasks === true };
    },

    saveTask: async (existing, input) => {
      const values = {
        title: input.title,
        notes: input.description,
        status: input.status,
        priority: input.priority,
        assignee_ids: input.assigneeIds,
        due_date: input.dueDate,
      };
      return taskRows(
        await write(
          existing
            ? c
                .from("leaddesk_tasks")
                .update({ ...values, updated_at: new Date().toISOString() })
                .eq("id", existing.id)
                .select(TASK_SELECT)
            : c
                .from("leaddesk_tasks")
                .insert({ ...values, time_zone: localZone() })
                .select(TASK_SELECT),
        ),
      );
    },
    deleteTask: async (id) => void (await write(c.from("leaddesk_tasks").delete().eq("id", id))),
    saveAssigneeNotes: async (id, notes) =>
      taskRows(
        await write(
          c.from("leaddesk_tasks").update({ assignee_notes: notes.trim(), updated_at: new Date().toISOString() }).eq("id", id).select(TASK_SELECT),
          "Could not save your notes.",
        ),
      ),
    signTask: async (id, outcome) => {
      const { data, error } = await c.rpc("sign_task", { task: id, outcome });
      if (error) throw fail(error, "That did not work.");
      return data === "todo" || data === "doing" || data === "done" || data === "failed" ? data : null;
    },
    saveNote: async (existing, input) => {
      const saved = await write(
        existing
          ? c
              .from("leaddesk_notes")
              .update({ ...input, updated_at: new Date().toISOString() })
              .eq("id", existing.id)
              .select("id, title, body, pinned, updated_at")
          : c.from("leaddesk_notes").insert(input).select("id, title, body, pinned, updated_at"),
      );
      return saved[0] ? noteFromRow(saved[0]) : null;
    },
    deleteNote: async (id) => void (await write(c.from("leaddesk_notes").delete().eq("id", id))),

    // An edit updates the row by id; a new event is inserted. `locked` and `created_by` are never sent.
    saveEvent: async (existingId, values) => {
      const saved = await write(
        existingId
          ? c.from("leaddesk_events").update(values).eq("id", existingId).select(EVENT_SELECT)
          : c.from("leaddesk_events").insert(values).select(EVENT_SELECT),
      );
      const id = existingId ?? (saved[0] ? String(saved[0].id) : null);
      if (!id) throw new DeskError("That did not work.");
      return { id, ...eventRows(saved) };
    },
    // Deletes an event, then the files it held (a failed removal is only logged).
    deleteEvent: async (event) => {
      const files = await rows(c.from("leaddesk_event_files").select("path").eq("event_id", event.id), "That did not work.");
      await write(c.from("leaddesk_events").delete().eq("id", event.id));
      await removeStored(files.map((f) => String(f.path)));
    },
    // Stores one file with an event; the stored file goes again when its row cannot be written.
    attachFile: async (eventId, file) => {
      if (file.size > MAX_FILE_BYTES) throw new DeskError(`${file.name || "That file"} is over 25 MB.`);
      const path = `${eventId}/${crypto.randomUUID()}/${safeFileName(file.name)}`;
      const uploaded = await c.storage.from(FILES).upload(path, file, { contentType: file.type || "application/octet-stream", upsert: false });
      if (uploaded.error) throw fail(uploaded.error, "That did not work.");
      const { data, error } = await c
        .from("leaddesk_event_files")
        .insert({
          event_id: eventId,
          path,
          name: (file.name || "file").slice(0, 255),
          mime: file.type || "application/octet-stream",
          size: file.size,
        })
        .select(FILE_COLUMNS);
      if (error) {
        await removeStored([path]);
        throw fail(error, "That did not work.");
      }
      const row = (data as Row[] | null)?.[0];
      return row ? fileFromRow(row) : null;
    },
    // Deletes the rows one event's editor removed (ten at most), then their stored files.
    detachFiles: async (files) => {
      if (files.length === 0) return;
      await write(
        c
          .from("leaddesk_event_files")
          .delete()
          .in(
            "id",
            files.map((f) => f.id),
          ),
      );
      await removeStored(files.map((f) => f.path));
    },
  };
}

/** Signed links to show files, by path; a file that cannot be signed has none. */
export async function fileLinks(c: SupabaseClient, files: readonly EventFile[]): Promise<Map<string, string>> {
  if (files.length === 0) return new Map();
  const { data } = await c.storage.from(FILES).createSignedUrls(
    files.map((f) => f.path),
    3600,
  );
  const links = new Map<string, string>();
  for (const d of data ?? []) if (d.path && d.signedUrl) links.set(d.path, d.signedUrl);
  return links;
}

/** A link that downloads one file under its own name, valid for ten minutes. */
export async function downloadLink(c: SupabaseClient, file: EventFile): Promise<string> {
  const { data, error } = await c.storage.from(FILES).createSignedUrl(file.path, 600, { download: file.name });
  if (error || !data) throw fail(error, "Could not save the file.");
  return data.signedUrl;
}

/** A task in the notifier's eyes: enough to tell whether it is the user's and in the window. */
export interface TaskMark {
  id: string;
  assigneeIds: string[];
}

/** An event in the notifier's eyes, for its unread mark. */
export interface EventMark {
  id: string;
  createdBy: string | null;
}

/** The backend as the notifier uses it, bound to one client and user. */
export interface NotifierBackend {
  /** The user's notifications not yet shown, oldest first, 20 at most. */
  pendingNotifications(): Promise<NotificationRow[]>;
  markDelivered(id: string, at: string): Promise<void>;
  /** A person's name and picture; null for nobody. */
  person(userId: string): Promise<NotifyPerson | null>;
  /** The events the user takes part in, in the window. */
  alarmEvents(w: EventWindow): Promise<DeskEvent[]>;
  /** The events in the desk's window that others made. */
  eventMarks(w: EventWindow): Promise<EventMark[]>;
  eventReads(): Promise<string[]>;
  /** The tasks in the desk's window that list the user. */
  assignedTasks(w: TaskWindow): Promise<TaskMark[]>;
  taskReads(): Promise<string[]>;
  markEventRead(eventId: string): Promise<void>;
  markTaskRead(taskId: string): Promise<void>;
}

export function notifierBackend(c: SupabaseClient, me: string): NotifierBackend {
  return {
    pendingNotifications: async () =>
      (await rows(
        c
          .from("leaddesk_notifications")
          .select("id, kind, event_id, task_id, title, actor_id")
          .eq("user_id", me)
          .is("delivered_at", null)
          .order("created_at")
          .limit(20),
      )) as unknown as NotificationRow[],
    markDelivered: async (id, at) => void (await c.from("leaddesk_notifications").update({ delivered_at: at }).eq("id", id)),
    person: async (userId) => {
      const { data } = await c.from("profiles").select("display_name, avatar_url").eq("id", userId).maybeSingle();
      const row = data as { display_name: string | null; avatar_url: string | null } | null;
      return row?.display_name?.trim() ? { name: row.display_name.trim(), avatarUrl: row.avatar_url } : null;
    },
    alarmEvents: async (w) =>
      (
        await byId((after) => {
          const q = c.from("leaddesk_events").select(EVENT_COLUMNS).contains("participant_ids", [me]).or(eventWindowFilter(w));
          return (after ? q.gt("id", after) : q).order("id").limit(PAGE_ROWS);
        })
      ).map(eventFromRow),
    eventMarks: async (w) =>
      (
        await byId((after) => {
          const q = c.from("leaddesk_events").select("id, created_by").or(eventWindowFilter(w));
          return (after ? q.gt("id", after) : q).order("id").limit(PAGE_ROWS);
        })
      )
        .map((r) => ({ id: String(r.id), createdBy: typeof r.created_by === "string" ? r.created_by : null }))
        .filter((e) => e.createdBy !== me),
    eventReads: async () =>
      (
        await byId((after) => {
          const q = c.from("leaddesk_event_reads").select("event_id").eq("user_id", me);
          return (after ? q.gt("event_id", after) : q).order("event_id").limit(PAGE_ROWS);
        }, "event_id")
      ).map((r) => String(r.event_id)),
    assignedTasks: async (w) =>
      (
        await byId((after) => {
          const q = c.from("leaddesk_tasks").select("id, assignee_ids").contains("assignee_ids", [me]).or(taskWindowFilter(w));
          return (after ? q.gt("id", after) : q).order("id").limit(PAGE_ROWS);
        })
      ).map((r) => ({ id: String(r.id), assigneeIds: Array.isArray(r.assignee_ids) ? r.assignee_ids.map(String) : [] })),
    taskReads: async () =>
      (
        await byId((after) => {
          const q = c.from("leaddesk_task_reads").select("task_id").eq("user_id", me);
          return (after ? q.gt("task_id", after) : q).order("task_id").limit(PAGE_ROWS);
        }, "task_id")
      ).map((r) => String(r.task_id)),
    markEventRead: async (eventId) =>
      void (await c.from("leaddesk_event_reads").upsert({ user_id: me, event_id: eventId }, { onConflict: "user_id,event_id", ignoreDuplicates: true })),
    markTaskRead: async (taskId) =>
      void (await c.from("leaddesk_task_reads").upsert({ user_id: me, task_id: taskId }, { onConflict: "user_id,task_id", ignoreDuplicates: true })),
  };
}
