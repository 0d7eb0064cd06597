// The desk's rows as live collections: one per table, sign-offs and files
// keyed by their own key and merged into their task and event only when the
// desk is shown. Rows come from reads (merged by id, see ../live/collection)
// and from the desk's topic, where each change is the row itself: INSERT and
// UPDATE carry the new row, DELETE the old one (also when a row only left
// the user's sight), and `resync` asks for a table to be read again.
import { LiveCollection } from "../live/collection";
import { eventFromRow, fileFromRow, tagFromRow, tagOrder, withFiles, type DeskEvent, type FileRow, type Tag } from "./events";
import { noteFromRow, signOffFromRow, signOffKey, taskFromRow, withSignOffs, type Note, type SignOffRow, type Task } from "./tasks";

export type DeskTable = "leaddesk_tasks" | "leaddesk_task_signoffs" | "leaddesk_events" | "leaddesk_event_files" | "leaddesk_event_tags" | "leaddesk_notes";

const TABLES: readonly string[] = [
  "leaddesk_tasks",
  "leaddesk_task_signoffs",
  "leaddesk_events",
  "leaddesk_event_files",
  "leaddesk_event_tags",
  "leaddesk_notes",
] satisfies DeskTable[];

export const isDeskTable = (table: unknown): table is DeskTable => typeof table === "string" && TABLES.includes(table);

const byTime =
  <T extends { id: string }>(time: (x: T) => string) =>
  (a: T, b: T) =>
    Date.parse(time(a)) - Date.parse(time(b)) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
const byId = (a: { id: string }, b: { id: string }) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

export class DeskRows {
  readonly tasks = new LiveCollection<Task>(byTime((t) => t.createdAt));
  readonly signOffs = new LiveCollection<SignOffRow>(byId);
  readonly events = new LiveCollection<DeskEvent>(byId);
  readonly files = new LiveCollection<FileRow>(byTime((f) => f.createdAt));
  readonly tags = new LiveCollection<Tag>(tagOrder);
  readonly notes = new LiveCollection<Note>(byId);
  private readonly taskMemo = new Memo<Task, SignOffRow>(withSignOffs);
  private readonly eventMemo = new Memo<DeskEvent, FileRow>(withFiles);

  /** Tasks with their sign-offs merged in; an unchanged task keeps its object. */
  mergedTasks(): Task[] {
    return this.taskMemo.merge(
      this.tasks.list,
      groupBy(this.signOffs.list, (s) => s.taskId),
    );
  }

  /** Events with their files merged in; an unchanged event keeps its object. */
  mergedEvents(): DeskEvent[] {
    return this.eventMemo.merge(
      this.events.list,
      groupBy(this.files.list, (f) => f.eventId),
    );
  }

  /** The sign-offs a read answered for these tasks replace those held for them. */
  loadSignOffs(asked: number, tasks: ReadonlySet<string>, rows: readonly SignOffRow[]): void {
    // Sign-offs of tasks no longer held go too: nothing shows them.
    this.signOffs.load(asked, rows, (s) => tasks.has(s.taskId) || !this.tasks.has(s.taskId));
  }

  /** Likewise the files of events. */
  loadFiles(asked: number, events: ReadonlySet<string>, rows: readonly FileRow[]): void {
    this.files.load(asked, rows, (f) => events.has(f.eventId) || !this.events.has(f.eventId));
  }

  clear(): void {
    for (const c of [this.tasks, this.signOffs, this.events, this.files, this.tags, this.notes]) c.clear();
  }
}

/** One change on the desk's topic, as the database sends it. */
export interface DeskChange {
  table: DeskTable;
  operation: "INSERT" | "UPDATE" | "DELETE";
  record: Record<string, unknown> | null;
  oldRecord: Record<string, unknown> | null;
}

/** The change a broadcast carries, or null for anything else (`resync` included). */
export function deskChange(event: string, payload: Record<string, unknown>): DeskChange | null {
  if (event !== "INSERT" && event !== "UPDATE" && event !== "DELETE") return null;
  if (!isDeskTable(payload.table)) return null;
  const record = payload.record && typeof payload.record === "object" ? (payload.record as Record<string, unknown>) : null;
  const oldRecord = payload.old_record && typeof payload.old_record === "object" ? (payload.old_record as Record<string, unknown>) : null;
  if (event === "DELETE" ? !oldRecord : !record) return null;
  return { table: payload.table, operation: event, record, oldRecord };
}

/** The key of a change's row in its collection. */
function keyOf(table: DeskTable, row: Record<string, unknown>): string {
  return table === "leaddesk_task_signoffs" ? signOffKey(String(row.task_id), String(row.user_id)) : String(row.id);
}

/** Puts or removes the row of one change. */
export function applyChange(rows: DeskRows, change: DeskChange): void {
  const { table } = change;
  if (change.operation === "DELETE") {
    const key = keyOf(table, change.oldRecord!);
    collectionOf(rows, table).remove(key);
    return;
  }
  const r = change.record!;
  switch (table) {
    case "leaddesk_tasks":
      return rows.tasks.put(taskFromRow(r));
    case "leaddesk_task_signoffs": {
      const s = signOffFromRow(r);
      return s ? rows.signOffs.put(s) : rows.signOffs.remove(keyOf(table, r));
    }
    case "leaddesk_events":
      return rows.events.put(eventFromRow(r));
    case "leaddesk_event_files":
      return rows.files.put(fileFromRow(r));
    case "leaddesk_event_tags":
      return rows.tags.put(tagFromRow(r));
    case "leaddesk_notes":
      return rows.notes.put(noteFromRow(r));
  }
}

function collectionOf(rows: DeskRows, table: DeskTable): { remove(id: string): void } {
  switch (table) {
    case "leaddesk_tasks":
      return rows.tasks;
    case "leaddesk_task_signoffs":
      return rows.signOffs;
    case "leaddesk_events":
      return rows.events;
    case "leaddesk_event_files":
      return rows.files;
    case "leaddesk_event_tags":
      return rows.tags;
    case "leaddesk_notes":
      return rows.notes;
  }
}

function groupBy<T>(items: readonly T[], key: (item: T) => string): Map<string, T[]> {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const k = key(item);
    const group = groups.get(k);
    if (group) group.push(item);
    else groups.set(k, [item]);
  }
  return groups;
}

/**
 * Parents merged with their children, remembered per parent object: a parent
 * whose object and children are the same as last time gives the same merged
 * object, so a screen can tell what changed.
 */
class Memo<P extends { id: string }, C> {
  private memo = new WeakMap<P, { children: readonly C[]; merged: P }>();
  constructor(private readonly join: (parent: P, children: readonly C[]) => P) {}

  merge(parents: readonly P[], children: ReadonlyMap<string, readonly C[]>): P[] {
    return parents.map((p) => {
      const kids = children.get(p.id) ?? NONE;
      const held = this.memo.get(p);
      if (held && sameItems(held.children, kids)) return held.merged;
      const merged = this.join(p, kids);
      this.memo.set(p, { children: kids, merged });
      return merged;
    });
  }
}

const NONE: readonly never[] = [];

const sameItems = <T>(a: readonly T[], b: readonly T[]) => a.length === b.length && a.every((x, i) => x === b[i]);
