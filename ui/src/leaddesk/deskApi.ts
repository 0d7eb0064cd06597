// The lead desk on the backend: the desk's data loaded as one unit, and the
// writes of tasks, sign-offs and notes. Failures are thrown as errors whose
// message is the backend's, or the sentence given.
import type { SupabaseClient } from "@supabase/supabase-js";
import { errorText } from "../backend";
import { loadDirectory, type DirectoryEntry } from "../people/directory";
import { LEAD_ROLE } from "../session/model";
import { localZone } from "../time/zones";
import { taskFromRow, type Note, type Priority, type Result, type Task, type TaskStatus } from "./tasks";

export interface DeskData {
  tasks: Task[];
  notes: Note[];
  directory: DirectoryEntry[];
  leads: DirectoryEntry[];
  canAddTasks: boolean;
}

/** A failure with the backend's own words, or `fallback` when it has none. */
export class DeskError extends Error {}
const fail = (error: unknown, fallback: string) => new DeskError(errorText(error).trim() || fallback);

async function rows(query: PromiseLike<{ data: unknown; error: unknown }>, fallback = "Could not load LeadDesk."): Promise<Array<Record<string, unknown>>> {
  const { data, error } = await query;
  if (error) throw fail(error, fallback);
  return (data ?? []) as Array<Record<string, unknown>>;
}

export async function loadDesk(c: SupabaseClient, me: string): Promise<DeskData> {
  const [taskRows, signOffs, noteRows, directory, permission] = await Promise.all([
    rows(c.from("leaddesk_tasks")
      .select("id, title, notes, assignee_notes, status, priority, assignee_ids, due_date, time_zone, created_by, created_at")
      .order("created_at")),
    rows(c.from("leaddesk_task_signoffs").select("task_id, user_id, result, signed_at")),
    rows(c.from("leaddesk_notes").select("id, title, body, pinned, updated_at")),
    loadDirectory(c).catch((error: unknown) => {
      throw fail(error, "Could not load LeadDesk.");
    }),
    rows(c.from("task_permissions").select("can_add_tasks").eq("user_id", me)),
  ]);
  return {
    tasks: taskRows.map((row) => taskFromRow(row, signOffs)),
    notes: noteRows.map((n) => ({
      id: String(n.id), title: String(n.title ?? ""), body: String(n.body ?? ""), pinned: n.pinned === true, updatedAt: String(n.updated_at),
    })),
    directory,
    leads: directory.filter((e) => e.role === LEAD_ROLE),
    canAddTasks: permission[0]?.can_add_tasks === true,
  };
}

export async function signTask(c: SupabaseClient, taskId: string, outcome: Result | null): Promise<void> {
  const { error } = await c.rpc("sign_task", { task: taskId, outcome });
  if (error) throw fail(error, "That did not work.");
}

export interface TaskInput {
  title: string;
  description: string;
  status: TaskStatus;
  priority: Priority;
  assigneeIds: string[];
  dueDate: string | null;
}

/** Inserts a new task (in the local zone) or updates one, keeping its zone. */
export async function saveTask(c: SupabaseClient, existing: Task | null, input: TaskInput): Promise<void> {
  const values = {
    title: input.title, notes: input.description, status: input.status, priority: input.priority,
    assignee_ids: input.assigneeIds, due_date: input.dueDate,
  };
  const { error } = existing
    ? await c.from("leaddesk_tasks").update({ ...values, updated_at: new Date().toISOString() }).eq("id", existing.id)
    : await c.from("leaddesk_tasks").insert({ ...values, time_zone: localZone() });
  if (error) throw fail(error, "That did not work.");
}

export async function deleteTask(c: SupabaseClient, taskId: string): Promise<void> {
  const { error } = await c.from("leaddesk_tasks").delete().eq("id", taskId);
  if (error) throw fail(error, "That did not work.");
}

export async function saveAssigneeNotes(c: SupabaseClient, taskId: string, notes: string): Promise<void> {
  const { error } = await c.from("leaddesk_tasks").update({ assignee_notes: notes.trim(), updated_at: new Date().toISOString() }).eq("id", taskId);
  if (error) throw fail(error, "Could not save your notes.");
}

export interface NoteInput {
  title: string;
  body: string;
  pinned: boolean;
}

export async function saveNote(c: SupabaseClient, existing: Note | null, input: NoteInput): Promise<void> {
  const { error } = existing
    ? await c.from("leaddesk_notes").update({ ...input, updated_at: new Date().toISOString() }).eq("id", existing.id)
    : await c.from("leaddesk_notes").insert(input);
  if (error) throw fail(error, "That did not work.");
}

export async function deleteNote(c: SupabaseClient, noteId: string): Promise<void> {
  const { error } = await c.from("leaddesk_notes").delete().eq("id", noteId);
  if (error) throw fail(error, "That did not work.");
}
