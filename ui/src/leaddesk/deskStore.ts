// The lead desk's data for one signed-in lead or admin: the tasks, events,
// tags and notes of the desk's windows (./windows) in live collections, the
// directory and the user's task permission, and the history behind the
// windows page by page on request.
//
// Rows come from reads and from the desk's topic. After every join of the
// topic (the first, and each after a gap), a `resync` of a table, and the
// connection coming back, the windows are read again once; while the desk is
// hidden such a gap is remembered and read when it shows again. Live rows
// keep flowing in either way. Writes merge the rows their answers carry, so
// the user's own change shows at once even when its broadcast comes late.
// The screen hears of changes a few times a second at most.
import { Reread } from "../live/reread";
import { KeyedThrottle } from "../live/throttle";
import type { DirectoryEntry } from "../people/directory";
import { LEAD_ROLE } from "../session/model";
import { followWithCatchUp, JOIN_WAIT_MS, type Topics } from "./catchUp";
import { DeskError, type DeskBackend, type EventRows, type NoteInput, type People, type TaskInput, type TaskRows } from "./deskApi";
import { applyChange, deskChange, DeskRows, type DeskTable } from "./deskRows";
import type { DeskEvent, EventFile, EventValues, Tag } from "./events";
import { signOffKey, type Note, type Result, type Task } from "./tasks";
import {
  eventWindow,
  HISTORY_PAGE,
  inEventWindow,
  inTaskWindow,
  NO_PAGES,
  taskWindow,
  type Cursor,
  type EventWindow,
  type Paging,
  type TaskWindow,
} from "./windows";

export interface DeskData {
  tasks: Task[];
  events: DeskEvent[];
  tags: Tag[];
  notes: Note[];
  directory: DirectoryEntry[];
  leads: DirectoryEntry[];
  canAddTasks: boolean;
  /** The windows the held rows were read for. */
  windows: { tasks: TaskWindow; events: EventWindow };
  /** How far history has been paged back behind them. */
  older: { tasks: Paging; events: Paging };
}

export interface DeskState {
  /** Null until every part has loaded once. */
  data: DeskData | null;
  /** The latest failure of a part still failing. */
  error: string | null;
}

/** What the desk's screens do with its data. */
export interface DeskActions {
  saveTask(existing: Task | null, input: TaskInput): Promise<void>;
  deleteTask(id: string): Promise<void>;
  signTask(id: string, outcome: Result | null): Promise<void>;
  saveAssigneeNotes(id: string, notes: string): Promise<void>;
  saveNote(existing: Note | null, input: NoteInput): Promise<void>;
  deleteNote(id: string): Promise<void>;
  /** Saves an event; its id (a new event's, so that saving again updates it). */
  saveEvent(existingId: string | null, values: EventValues): Promise<string>;
  deleteEvent(event: DeskEvent): Promise<void>;
  attachFile(eventId: string, file: File): Promise<void>;
  detachFiles(files: readonly EventFile[]): Promise<void>;
  /** Brings the next page of finished tasks from before the window. */
  showOlderTasks(): void;
  /** Brings the next page of one-off events from before the window. */
  loadEarlierEvents(): void;
  /** Makes sure the desk holds a task or event a notification names; whether it does. */
  reveal(section: "tasks" | "schedule", id: string): Promise<boolean>;
}

type Part = "tasks" | "events" | "tags" | "notes" | "people";
const PARTS: readonly Part[] = ["tasks", "events", "tags", "notes", "people"];
/** What the desk's topic feeds: read again after every gap in it. */
const TOPIC_PARTS: readonly Part[] = ["tasks", "events", "tags", "notes"];
const PART_OF: Record<DeskTable, Part> = {
  leaddesk_tasks: "tasks",
  leaddesk_task_signoffs: "tasks",
  leaddesk_events: "events",
  leaddesk_event_files: "events",
  leaddesk_event_tags: "tags",
  leaddesk_notes: "notes",
};

/** Where two collections stood when one read of both was asked for. */
interface Marks {
  parents: number;
  children: number;
}

/** The screen hears of changes at most this often. */
export const PUBLISH_MS = 250;

const message = (error: unknown) => (error instanceof DeskError && error.message ? error.message : "Could not load LeadDesk.");

export class DeskStore implements DeskActions {
  private state: DeskState = { data: null, error: null };
  private readonly listeners = new Set<() => void>();
  private readonly rows = new DeskRows();
  private people: (People & { leads: DirectoryEntry[] }) | null = null;
  private readonly loaded = new Set<Part>();
  private readonly failures = new Map<Part, string>();
  private readonly readers: Record<Part, Reread>;
  /** Parts that missed a gap while the desk was hidden. */
  private readonly missed = new Set<Part>();
  private windows: DeskData["windows"];
  private older: DeskData["older"] = { tasks: NO_PAGES, events: NO_PAGES };
  private readonly cursors: { tasks: Cursor | null; events: Cursor | null } = { tasks: null, events: null };
  private readonly publisher = new KeyedThrottle<null>(PUBLISH_MS, () => this.publishNow());
  private showing = true;
  /** Something changed while hidden: publish when shown. */
  private dirty = false;
  private closeTopic: (() => void) | null = null;
  private stopped = false;

  constructor(
    private readonly api: DeskBackend,
    private readonly me: string,
    private readonly topics: Topics,
    private readonly now: () => number = Date.now,
    private readonly joinWaitMs = JOIN_WAIT_MS,
  ) {
    const at = now();
    this.windows = { tasks: taskWindow(at), events: eventWindow(at) };
    this.readers = {
      tasks: new Reread(() => this.readTasks()),
      events: new Reread(() => this.readEvents()),
      tags: new Reread(() => this.readTags()),
      notes: new Reread(() => this.readNotes()),
      people: new Reread(() => this.readPeople()),
    };
  }

  get current(): DeskState {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Follows the desk's topic; every part is read once it has joined. */
  start(): void {
    this.readers.people.request();
    this.closeTopic = followWithCatchUp(
      this.topics,
      `leaddesk-changes:${this.me}`,
      {
        broadcast: (event, payload) => this.onBroadcast(event, payload),
        gap: () => this.gap(TOPIC_PARTS),
      },
      this.joinWaitMs,
    );
  }

  stop(): void {
    this.stopped = true;
    this.closeTopic?.();
    for (const reader of Object.values(this.readers)) reader.stop();
    this.publisher.clear();
    this.listeners.clear();
  }

  /** The desk shows or hides; what it missed while hidden is read when it shows. */
  setShowing(showing: boolean): void {
    this.showing = showing;
    if (!showing) return;
    const missed = [...this.missed];
    this.missed.clear();
    for (const part of missed) this.readers[part].request();
    if (this.dirty) this.publish();
  }

  /** The connection came back: everything may be stale, the directory too. */
  reconnected(): void {
    this.gap(PARTS);
  }

  /** Reads what missed a gap while hidden; live rows keep the rest current, and failing reads try again by themselves. */
  refresh(): void {
    const missed = [...this.missed];
    this.missed.clear();
    for (const part of missed) this.readers[part].request();
  }

  /** Reads the failing parts again now. */
  retry(): void {
    for (const part of this.failures.keys()) this.readers[part].request();
  }

  // Section - history and focus

  showOlderTasks(): void {
    void this.page("tasks", async () => {
      const asked = this.markTasks();
      const got = await this.api.olderTasks(this.windows.tasks, this.cursors.tasks);
      this.mergeTaskRows(asked, got, "none");
      const last = got.tasks.at(-1);
      if (last) this.cursors.tasks = { at: last.createdAt, id: last.id };
      return { count: got.tasks.length, reach: null };
    });
  }

  loadEarlierEvents(): void {
    void this.page("events", async () => {
      const asked = this.markEvents();
      const got = await this.api.earlierEvents(this.windows.events, this.cursors.events);
      this.mergeEventRows(asked, got, "none");
      const last = got.events.at(-1);
      if (last?.startsAt) this.cursors.events = { at: last.startsAt, id: last.id };
      return { count: got.events.length, reach: this.cursors.events?.at ?? null };
    });
  }

  private async page(kind: "tasks" | "events", read: () => Promise<{ count: number; reach: string | null }>): Promise<void> {
    const was = this.older[kind];
    if (was.loading || !was.more) return;
    this.setOlder(kind, { ...was, loading: true, error: null });
    try {
      const { count, reach } = await read();
      if (this.stopped) return;
      this.setOlder(kind, { loaded: was.loaded + count, more: count >= HISTORY_PAGE, loading: false, error: null, reach: reach ?? was.reach });
    } catch (error) {
      if (!this.stopped) this.setOlder(kind, { ...was, loading: false, error: message(error) });
    }
  }

  private setOlder(kind: "tasks" | "events", paging: Paging): void {
    this.older = { ...this.older, [kind]: paging };
    this.publish();
  }

  async reveal(section: "tasks" | "schedule", id: string): Promise<boolean> {
    const held = () => (section === "tasks" ? this.rows.tasks.has(id) : this.rows.events.has(id));
    if (held()) return true;
    try {
      if (section === "tasks") {
        const asked = this.markTasks();
        this.mergeTaskRows(asked, await this.api.task(id), "none");
      } else {
        const asked = this.markEvents();
        this.mergeEventRows(asked, await this.api.event(id), "none");
      }
    } catch {
      return false;
    }
    this.publish();
    return held();
  }

  // Section - writes

  async saveTask(existing: Task | null, input: TaskInput): Promise<void> {
    this.putTaskRows(await this.api.saveTask(existing, input));
  }

  async deleteTask(id: string): Promise<void> {
    await this.api.deleteTask(id);
    this.rows.tasks.remove(id);
    this.publish();
  }

  async saveAssigneeNotes(id: string, notes: string): Promise<void> {
    this.putTaskRows(await this.api.saveAssigneeNotes(id, notes));
  }

  async signTask(id: string, outcome: Result | null): Promise<void> {
    const status = await this.api.signTask(id, outcome);
    const at = new Date(this.now()).toISOString();
    this.rows.tasks.update(id, (t) => ({ ...t, status: status ?? t.status, updatedAt: at }));
    const key = signOffKey(id, this.me);
    if (outcome) this.rows.signOffs.put({ id: key, taskId: id, userId: this.me, result: outcome, signedAt: at });
    else this.rows.signOffs.remove(key);
    this.publish();
  }

  async saveNote(existing: Note | null, input: NoteInput): Promise<void> {
    const note = await this.api.saveNote(existing, input);
    if (note) this.rows.notes.put(note);
    this.publish();
  }

  async deleteNote(id: string): Promise<void> {
    await this.api.deleteNote(id);
    this.rows.notes.remove(id);
    this.publish();
  }

  async saveEvent(existingId: string | null, values: EventValues): Promise<string> {
    const saved = await this.api.saveEvent(existingId, values);
    for (const e of saved.events) {
      this.rows.events.put(e);
      this.replaceChildren(this.rows.files, (f) => f.eventId === e.id, saved.files);
    }
    this.publish();
    return saved.id;
  }

  async deleteEvent(event: DeskEvent): Promise<void> {
    await this.api.deleteEvent(event);
    this.rows.events.remove(event.id);
    this.publish();
  }

  async attachFile(eventId: string, file: File): Promise<void> {
    const row = await this.api.attachFile(eventId, file);
    if (row) this.rows.files.put(row);
    this.publish();
  }

  async detachFiles(files: readonly EventFile[]): Promise<void> {
    await this.api.detachFiles(files);
    for (const f of files) this.rows.files.remove(f.id);
    this.publish();
  }

  /** Rows a write answered: the tasks as they are now, and all their sign-offs. */
  private putTaskRows({ tasks, signOffs }: TaskRows): void {
    for (const t of tasks) {
      this.rows.tasks.put(t);
      this.replaceChildren(this.rows.signOffs, (s) => s.taskId === t.id, signOffs);
    }
    this.publish();
  }

  private replaceChildren<C extends { id: string }>(
    collection: { list: readonly C[]; put(c: C): void; remove(id: string): void },
    mine: (c: C) => boolean,
    answered: readonly C[],
  ): void {
    const now = new Set(answered.filter(mine).map((c) => c.id));
    for (const held of collection.list.filter(mine)) if (!now.has(held.id)) collection.remove(held.id);
    for (const c of answered) if (mine(c)) collection.put(c);
  }

  // Section - reads

  private gap(parts: readonly Part[]): void {
    if (this.stopped) return;
    for (const part of parts) {
      if (this.showing) this.readers[part].request();
      else this.missed.add(part);
    }
  }

  private onBroadcast(event: string, payload: Record<string, unknown>): void {
    if (event === "resync") {
      const table = payload.table as DeskTable;
      return this.gap(PART_OF[table] ? [PART_OF[table]] : TOPIC_PARTS);
    }
    const change = deskChange(event, payload);
    if (!change) return;
    applyChange(this.rows, change);
    this.publish();
  }

  private async readTasks(): Promise<void> {
    const w = taskWindow(this.now());
    const asked = this.markTasks();
    const got = await this.guard("tasks", () => this.api.taskWindow(w));
    if (!got) return;
    this.windows = { ...this.windows, tasks: w };
    this.mergeTaskRows(asked, got, (t) => inTaskWindow(t, w));
    this.done("tasks");
  }

  private async readEvents(): Promise<void> {
    const w = eventWindow(this.now());
    const asked = this.markEvents();
    const got = await this.guard("events", () => this.api.eventWindow(w));
    if (!got) return;
    this.windows = { ...this.windows, events: w };
    this.mergeEventRows(asked, got, (e) => inEventWindow(e, w));
    this.done("events");
  }

  private async readTags(): Promise<void> {
    const asked = this.rows.tags.mark();
    const got = await this.guard("tags", () => this.api.tags());
    if (!got) return;
    this.rows.tags.load(asked, got);
    this.done("tags");
  }

  private async readNotes(): Promise<void> {
    const asked = this.rows.notes.mark();
    const got = await this.guard("notes", () => this.api.notes());
    if (!got) return;
    this.rows.notes.load(asked, got);
    this.done("notes");
  }

  private async readPeople(): Promise<void> {
    const got = await this.guard("people", () => this.api.people());
    if (!got) return;
    this.people = { ...got, leads: got.directory.filter((e) => e.role === LEAD_ROLE) };
    this.done("people");
  }

  /** The moment a read of tasks with their sign-offs is asked for (one request carries both). */
  private markTasks(): Marks {
    return { parents: this.rows.tasks.mark(), children: this.rows.signOffs.mark() };
  }

  private markEvents(): Marks {
    return { parents: this.rows.events.mark(), children: this.rows.files.mark() };
  }

  /** Tasks a read answered, with their sign-offs. */
  private mergeTaskRows(asked: Marks, got: TaskRows, covers: "none" | ((t: Task) => boolean)): void {
    this.rows.tasks.load(asked.parents, got.tasks, covers);
    this.rows.loadSignOffs(asked.children, new Set(got.tasks.map((t) => t.id)), got.signOffs);
  }

  private mergeEventRows(asked: Marks, got: EventRows, covers: "none" | ((e: DeskEvent) => boolean)): void {
    this.rows.events.load(asked.parents, got.events, covers);
    this.rows.loadFiles(asked.children, new Set(got.events.map((e) => e.id)), got.files);
  }

  /** Runs a part's read; a failure is shown and thrown on, so the part is read again later. */
  private async guard<T>(part: Part, read: () => Promise<T>): Promise<T | null> {
    if (this.stopped) return null;
    try {
      const got = await read();
      return this.stopped ? null : got;
    } catch (error) {
      if (this.stopped) return null;
      this.failures.set(part, message(error));
      this.publish();
      throw error;
    }
  }

  private done(part: Part): void {
    this.loaded.add(part);
    this.failures.delete(part);
    this.publish();
  }

  // Section - publishing

  private publish(): void {
    if (this.stopped) return;
    if (!this.showing) {
      this.dirty = true;
      return;
    }
    this.publisher.push("desk", null);
  }

  private publishNow(): void {
    if (this.stopped) return;
    this.dirty = false;
    const error = [...this.failures.values()].at(-1) ?? null;
    const whole = PARTS.every((p) => this.loaded.has(p)) && this.people;
    const data: DeskData | null = whole
      ? {
          tasks: this.rows.mergedTasks(),
          events: this.rows.mergedEvents(),
          tags: [...this.rows.tags.list],
          notes: [...this.rows.notes.list],
          directory: this.people!.directory,
          leads: this.people!.leads,
          canAddTasks: this.people!.canAddTasks,
          windows: this.windows,
          older: this.older,
        }
      : this.state.data;
    this.state = { data, error };
    for (const listener of this.listeners) listener();
  }
}
