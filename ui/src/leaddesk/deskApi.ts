// The lead desk on the backend: the desk's data loaded as one unit, and the
// writes of tasks, sign-offs and notes. Failures are thrown as errors whose
// message is the backend's, or the sentence given.
import type { SupabaseClient } from "@supabase/supabase-js";
import { errorText } from "../backend";
import { safeFileName } from "../chat/messages";
import { loadDirectory, type DirectoryEntry } from "../people/directory";
import { LEAD_ROLE } from "../session/model";
import { localZone } from "../time/zones";
import { eventFromRow, MAX_FILE_BYTES, type DeskEvent, type EventFile, type EventValues, type Tag } from "./events";
import { taskFromRow, type Note, type Priority, type Result, type Task, type TaskStatus } from "./tasks";

export interface DeskData {
  tasks: Task[];
  events: DeskEvent[];
  tags: Tag[];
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
  const [taskRows, signOffs, eventRows, fileRows, tagRows, noteRows, directory, permission] = await Promise.all([
    rows(
      c
        .from("leaddesk_tasks")
        .select("id, title, notes, assignee_notes, status, priority, assignee_ids, due_date, time_zone, created_by, created_at")
        .order("created_at"),
    ),
    rows(c.from("leaddesk_task_signoffs").select("task_id, user_id, result, signed_at")),
    rows(
      c
        .from("leaddesk_events")
        .select(
          "id, title, notes, location, repeat, time_zone, starts_at, ends_at, start_time, end_time, created_by, participant_ids, visibility, locked, tag_ids, alarm_minutes",
        ),
    ),
    rows(c.from("leaddesk_event_files").select("id, event_id, path, name, mime, size").order("created_at")),
    rows(c.from("leaddesk_event_tags").select("id, name, color").order("position").order("name")),
    rows(c.from("leaddesk_notes").select("id, title, body, pinned, updated_at")),
    loadDirectory(c).catch((error: unknown) => {
      throw fail(error, "Could not load LeadDesk.");
    }),
    rows(c.from("task_permissions").select("can_add_tasks").eq("user_id", me)),
  ]);
  return {
    tasks: taskRows.map((row) => taskFromRow(row, signOffs)),
    events: eventRows.map((row) => eventFromRow(row, fileRows)),
    tags: tagRows.map((t) => ({ id: String(t.id), name: String(t.name ?? ""), color: String(t.color ?? "") })),
    notes: noteRows.map((n) => ({
      id: String(n.id),
      title: String(n.title ?? ""),
      body: String(n.body ?? ""),
      pinned: n.pinned === true,
      updatedAt: String(n.updated_at),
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
    title: input.title,
    notes: input.description,
    status: input.status,
    priority: input.priority,
    assignee_ids: input.assigneeIds,
    due_date: input.dueDate,
  };
  const { error } = existing
    ? await c
        .from("leaddesk_tasks")
        .update({ ...values, updated_at: new Date().toISOString() })
        .eq("id", existing.id)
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
    ? await c
        .from("leaddesk_notes")
        .update({ ...input, updated_at: new Date().toISOString() })
        .eq("id", existing.id)
    : await c.from("leaddesk_notes").insert(input);
  if (error) throw fail(error, "That did not work.");
}

export async function deleteNote(c: SupabaseClient, noteId: string): Promise<void> {
  const { error } = await c.from("leaddesk_notes").delete().eq("id", noteId);
  if (error) throw fail(error, "That did not work.");
}

const FILES = "leaddesk-files";

/** Inserts a new event and returns its id, or updates `existingId`; `locked` and `created_by` are never sent. */
export async function saveEvent(c: SupabaseClient, existingId: string | null, values: EventValues): Promise<string> {
  if (existingId) {
    const { error } = await c.from("leaddesk_events").update(values).eq("id", existingId);
    if (error) throw fail(error, "That did not work.");
    return existingId;
  }
  const { data, error } = await c.from("leaddesk_events").insert(values).select("id").single();
  if (error) throw fail(error, "That did not work.");
  return String((data as { id: string }).id);
}

/** Deletes an event, then the files it held (a failed removal is only logged). */
export async function deleteEvent(c: SupabaseClient, event: DeskEvent): Promise<void> {
  const files = await rows(c.from("leaddesk_event_files").select("path").eq("event_id", event.id), "That did not work.");
  const { error } = await c.from("leaddesk_events").delete().eq("id", event.id);
  if (error) throw fail(error, "That did not work.");
  await removeStored(
    c,
    files.map((f) => String(f.path)),
  );
}

async function removeStored(c: SupabaseClient, paths: string[]): Promise<void> {
  if (paths.length === 0) return;
  const removed = await c.storage.from(FILES).remove(paths);
  if (removed.error) console.error(`Could not remove ${paths.length} event file(s):`, errorText(removed.error));
}

/** Stores one file with an event; the stored file goes again when its row cannot be written. */
export async function attachFile(c: SupabaseClient, eventId: string, file: File): Promise<void> {
  if (file.size > MAX_FILE_BYTES) throw new DeskError(`${file.name || "That file"} is over 25 MB.`);
  const path = `${eventId}/${crypto.randomUUID()}/${safeFileName(file.name)}`;
  const uploaded = await c.storage.from(FILES).upload(path, file, { contentType: file.type || "application/octet-stream", upsert: false });
  if (uploaded.error) throw fail(uploaded.error, "That did not work.");
  const { error } = await c.from("leaddesk_event_files").insert({
    event_id: eventId,
    path,
    name: (file.name || "file").slice(0, 255),
    mime: file.type || "application/octet-stream",
    size: file.size,
  });
  if (error) {
    await removeStored(c, [path]);
    throw fail(error, "That did not work.");
  }
}

export async function detachFiles(c: SupabaseClient, files: readonly EventFile[]): Promise<void> {
  if (files.length === 0) return;
  const { error } = await c
    .from("leaddesk_event_files")
    .delete()
    .in(
      "id",
      files.map((f) => f.id),
    );
  if (error) throw fail(error, "That did not work.");
  await removeStored(
    c,
    files.map((f) => f.path),
  );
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
