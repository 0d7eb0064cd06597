// Lead desk tasks as rules: reading rows, when a task is due and overdue,
// who sees and edits what, the list's order and groups, progress, and the
// lines of the results tab.
import { addDays, dayIn, startOfDay, type Day } from "../time/days";
import { isValidZone, localZone } from "../time/zones";

export type TaskStatus = "todo" | "doing" | "done" | "failed";
export type Priority = "high" | "normal" | "low";
export type TaskOrder = "newest" | "oldest" | "due";
export type Result = "done" | "failed";

export const STATUS_LABEL: Record<TaskStatus, string> = { todo: "To do", doing: "In progress", done: "Done", failed: "Failed" };
export const PRIORITY_LABEL: Record<Priority, string> = { high: "High", normal: "Normal", low: "Low" };
export const ORDER_LABEL: Record<TaskOrder, string> = { newest: "Newest first", oldest: "Oldest first", due: "Due date" };
const PRIORITY_RANK: Record<Priority, number> = { high: 0, normal: 1, low: 2 };

export interface SignOff {
  result: Result;
  signedAt: string;
}

export interface Task {
  id: string;
  title: string;
  description: string;
  assigneeNotes: string;
  status: TaskStatus;
  priority: Priority;
  assigneeIds: string[];
  signOffs: Record<string, SignOff>;
  dueDate: Day | null;
  timeZone: string | null;
  createdBy: string | null;
  createdAt: string;
  /** The last change of the row; with the status, whether the desk's window holds the task. */
  updatedAt: string;
}

/** A sign-off as its own row, keyed by its task and signer. */
export interface SignOffRow {
  id: string;
  taskId: string;
  userId: string;
  result: Result;
  signedAt: string;
}

export const signOffKey = (taskId: string, userId: string) => `${taskId}:${userId}`;

const pick = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T => (allowed.includes(value as T) ? (value as T) : fallback);

/** A sign-off row of the backend, or null when it is not one. */
export function signOffFromRow(row: Record<string, unknown>): SignOffRow | null {
  if (typeof row.task_id !== "string" || typeof row.user_id !== "string" || (row.result !== "done" && row.result !== "failed")) return null;
  return { id: signOffKey(row.task_id, row.user_id), taskId: row.task_id, userId: row.user_id, result: row.result, signedAt: String(row.signed_at) };
}

/** The sign-offs a task row carries embedded (`leaddesk_task_signoffs`), if any. */
export function embeddedSignOffs(row: Record<string, unknown>): SignOffRow[] {
  const embedded = row.leaddesk_task_signoffs;
  if (!Array.isArray(embedded)) return [];
  return embedded.map((s) => signOffFromRow({ task_id: row.id, ...(s as Record<string, unknown>) })).filter((s): s is SignOffRow => s !== null);
}

/** A task as the backend sends it; its sign-offs are rows of their own (see `withSignOffs`). */
export function taskFromRow(row: Record<string, unknown>): Task {
  const zone = typeof row.time_zone === "string" && isValidZone(row.time_zone) ? row.time_zone : null;
  const createdAt = String(row.created_at);
  return {
    id: String(row.id),
    title: String(row.title ?? ""),
    description: typeof row.notes === "string" ? row.notes : "",
    assigneeNotes: typeof row.assignee_notes === "string" ? row.assignee_notes : "",
    status: pick(row.status, ["todo", "doing", "done", "failed"] as const, "todo"),
    priority: pick(row.priority, ["high", "normal", "low"] as const, "normal"),
    assigneeIds: Array.isArray(row.assignee_ids) ? row.assignee_ids.filter((a): a is string => typeof a === "string") : [],
    signOffs: {},
    dueDate: typeof row.due_date === "string" && /^\d{4}-\d{2}-\d{2}/.test(row.due_date) ? row.due_date.slice(0, 10) : null,
    timeZone: zone,
    createdBy: typeof row.created_by === "string" ? row.created_by : null,
    createdAt,
    updatedAt: typeof row.updated_at === "string" ? row.updated_at : createdAt,
  };
}

/** The task with these sign-offs (its own only) as its results. */
export function withSignOffs(task: Task, offs: readonly SignOffRow[]): Task {
  const signOffs: Record<string, SignOff> = {};
  for (const s of offs) if (s.taskId === task.id) signOffs[s.userId] = { result: s.result, signedAt: s.signedAt };
  return { ...task, signOffs };
}

export const isFinished = (t: Pick<Task, "status">) => t.status === "done" || t.status === "failed";
export const taskZone = (t: Pick<Task, "timeZone">) => t.timeZone ?? localZone();

/** The instant the due date ends: 00:00 of the next day in the task's zone. */
export function dueEnd(t: Pick<Task, "dueDate" | "timeZone">): number | null {
  return t.dueDate ? startOfDay(addDays(t.dueDate, 1), taskZone(t)) : null;
}

export function isOverdue(t: Task, now: number): boolean {
  const end = dueEnd(t);
  return end !== null && !isFinished(t) && end <= now;
}

/** Hours and minutes left until the due date ends ("26:05"), for an open task still ahead of it. */
export function timeLeft(t: Task, now: number): string | null {
  const end = dueEnd(t);
  if (end === null || isFinished(t) || end <= now) return null;
  const minutes = Math.floor((end - now) / 60_000);
  return `${Math.floor(minutes / 60)}:${String(minutes % 60).padStart(2, "0")}`;
}

/** Admins see every task; others the unassigned ones and their own. */
export function visibleTasks(tasks: readonly Task[], me: string, admin: boolean): Task[] {
  return admin ? [...tasks] : tasks.filter((t) => t.assigneeIds.length === 0 || t.assigneeIds.includes(me));
}

export const mayWriteAssigneeNotes = (t: Task, me: string, admin: boolean) => admin || t.assigneeIds.includes(me);

export function progress(t: Task): { done: number; total: number } {
  return { done: t.assigneeIds.filter((id) => t.signOffs[id]?.result === "done").length, total: t.assigneeIds.length };
}

const created = (t: Task) => Date.parse(t.createdAt);

export function sortTasks(tasks: readonly Task[], order: TaskOrder): Task[] {
  const list = [...tasks];
  if (order === "newest") return list.sort((a, b) => created(b) - created(a));
  if (order === "oldest") return list.sort((a, b) => created(a) - created(b));
  return list.sort((a, b) => {
    if (a.dueDate !== b.dueDate) {
      if (a.dueDate === null) return 1;
      if (b.dueDate === null) return -1;
      return a.dueDate < b.dueDate ? -1 : 1;
    }
    return PRIORITY_RANK[a.priority] - PRIORITY_RANK[b.priority] || created(a) - created(b);
  });
}

export interface TaskGroup {
  key: string;
  label: string;
  tasks: Task[];
  /** A due date before yesterday, with the due-date order. */
  past: boolean;
}

const SHORT_DAY = new Intl.DateTimeFormat(undefined, { weekday: "short", month: "short", day: "numeric", timeZone: "UTC" });
const SHORT_DAY_YEAR = new Intl.DateTimeFormat(undefined, { weekday: "short", month: "short", day: "numeric", year: "numeric", timeZone: "UTC" });

/** "Today", "Yesterday", "Tomorrow", or the short weekday and date (with the year outside the current one). */
export function dayLabel(day: Day, today: Day): string {
  if (day === today) return "Today";
  if (day === addDays(today, -1)) return "Yesterday";
  if (day === addDays(today, 1)) return "Tomorrow";
  const at = Date.parse(`${day}T00:00:00Z`);
  return (day.slice(0, 4) === today.slice(0, 4) ? SHORT_DAY : SHORT_DAY_YEAR).format(at);
}

/** The sorted tasks in groups: by due date with the due-date order, else by the local day of creation. */
export function groupTasks(sorted: readonly Task[], order: TaskOrder, now: number, zone = localZone()): TaskGroup[] {
  const today = dayIn(now, zone);
  const groups: TaskGroup[] = [];
  for (const t of sorted) {
    const day = order === "due" ? t.dueDate : dayIn(Date.parse(t.createdAt), zone);
    const key = day ?? "none";
    let group = groups.at(-1);
    if (!group || group.key !== key) {
      group = { key, label: day ? dayLabel(day, today) : "No due date", tasks: [], past: order === "due" && day !== null && day < addDays(today, -1) };
      groups.push(group);
    }
    group.tasks.push(t);
  }
  return groups;
}

export interface ResultLine {
  userId: string;
  text: string;
  signedAt: string | null;
}

/** One line per assignee, the latest sign-off first and those without one last. */
export function resultLines(t: Task, me: string, nameOf: (userId: string) => string): ResultLine[] {
  const lines = t.assigneeIds.map((id) => {
    const off = t.signOffs[id];
    const you = id === me;
    const name = you ? "You" : nameOf(id);
    return off
      ? { userId: id, text: `${name} marked it ${off.result === "done" ? "Done" : "Failed"}`, signedAt: off.signedAt }
      : { userId: id, text: `${name} ${you ? "haven't" : "hasn't"} signed yet`, signedAt: null };
  });
  return lines.sort((a, b) => (b.signedAt ? Date.parse(b.signedAt) : -Infinity) - (a.signedAt ? Date.parse(a.signedAt) : -Infinity));
}

/** The trimmed task to save, or the sentence that refuses it. */
export function checkTask(input: {
  title: string;
  description: string;
  assigneeIds: string[];
}): { title: string; description: string; assigneeIds: string[] } | { error: string } {
  const title = input.title.trim();
  if (!title) return { error: "Give the task a title." };
  return { title, description: input.description.trim(), assigneeIds: [...new Set(input.assigneeIds)] };
}

export interface Note {
  id: string;
  title: string;
  body: string;
  pinned: boolean;
  updatedAt: string;
}

export function noteFromRow(n: Record<string, unknown>): Note {
  return { id: String(n.id), title: String(n.title ?? ""), body: String(n.body ?? ""), pinned: n.pinned === true, updatedAt: String(n.updated_at) };
}

/** Pinned notes first, each part newest change first. */
export function sortNotes(notes: readonly Note[]): Note[] {
  return [...notes].sort((a, b) => Number(b.pinned) - Number(a.pinned) || Date.parse(b.updatedAt) - Date.parse(a.updatedAt));
}
