// The lead desk's notifier, for as long as the main shell is open: the
// backend's notifications for everyone, and for leads and admins the event
// alarms and starting notices, the unread marks and the desk's change
// channel. Every notice is shown once per page life, as a desktop
// notification and a toast.
import type { SupabaseClient } from "@supabase/supabase-js";
import type { TopicListener } from "../live/topics";
import type { NotifyPerson } from "../desktop";
import { rowNotice, tickFrom, tickNotices, unreadEvents, unreadTasks, type DeskNotice, type NotificationRow } from "./alarms";
import { eventFromRow, type DeskEvent } from "./events";
import type { Task } from "./tasks";

export interface Toast {
  key: string;
  title: string;
  text: string;
  section: "tasks" | "schedule";
  itemId: string | null;
}

export interface NotifierState {
  toasts: Toast[];
  events: DeskEvent[];
  unreadEvents: string[];
  unreadTasks: string[];
}

const POLL_MS = 60_000;
const EVENTS_MS = 300_000;
const TICK_MS = 30_000;
const TOAST_MS = 10_000;
const MAX_TOASTS = 4;
const PERSON_MS = 600_000;

type Notify = (title: string, text: string, target: string, person: NotifyPerson | null) => void;

export class DeskNotifier {
  private state: NotifierState = { toasts: [], events: [], unreadEvents: [], unreadTasks: [] };
  private readonly listeners = new Set<() => void>();
  private readonly changeListeners = new Set<() => void>();
  private readonly shown = new Set<string>();
  private readonly people = new Map<string, { person: NotifyPerson | null; until: number }>();
  private readonly openedTasks = new Set<string>();
  private readonly openedEvents = new Set<string>();
  private tasks: Array<Pick<Task, "id" | "assigneeIds">> = [];
  private closers: Array<() => void> = [];
  private deskClosers: Array<() => void> = [];
  private lastTick = 0;

  constructor(
    private readonly client: SupabaseClient,
    private readonly me: string,
    private readonly topics: { listen(topic: string, listener: TopicListener): () => void },
    private readonly notifyDesktop: Notify,
    private readonly now: () => number = Date.now,
  ) {}

  get current(): NotifierState {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Calls back whenever the desk's tables change. */
  onDeskChange(listener: () => void): () => void {
    this.changeListeners.add(listener);
    return () => this.changeListeners.delete(listener);
  }

  /** The backend's notifications: polled now and every minute, and live. */
  start(): void {
    void this.poll();
    const timer = setInterval(() => void this.poll(), POLL_MS);
    this.closers.push(
      () => clearInterval(timer),
      this.topics.listen(`leaddesk-notifications-${this.me}`, {
        broadcast: (event, payload) => event === "INSERT" && payload.record && void this.live(payload.record as NotificationRow),
        joined: (again) => again && void this.poll(),
      }),
    );
  }

  /** Events, alarms, unread marks and the change channel, while the user leads or administers. */
  startDesk(): void {
    if (this.deskClosers.length) return;
    this.lastTick = this.now();
    void this.reloadEvents();
    void this.reloadTasks();
    void this.loadEventReads();
    const events = setInterval(() => void this.reloadEvents(), EVENTS_MS);
    const tick = setInterval(() => this.tick(), TICK_MS);
    this.deskClosers.push(
      () => clearInterval(events),
      () => clearInterval(tick),
      this.topics.listen(`leaddesk-changes:${this.me}`, {
        broadcast: () => this.changed(),
        joined: (again) => again && this.changed(),
      }),
    );
  }

  stopDesk(): void {
    for (const close of this.deskClosers.splice(0)) close();
    this.set({ events: [], unreadEvents: [], unreadTasks: [] });
  }

  stop(): void {
    this.stopDesk();
    for (const close of this.closers.splice(0)) close();
  }

  /** The backend is reachable again. */
  reconnected(): void {
    void this.poll();
    if (!this.deskClosers.length) return;
    void this.reloadEvents();
    void this.loadEventReads();
  }

  /** Shows a notice once per page life: a desktop notification and a toast. */
  notify(notice: DeskNotice): void {
    if (this.shown.has(notice.key)) return;
    this.shown.add(notice.key);
    void this.person(notice.personId).then((person) => {
      const target = `desk:${notice.section}${notice.itemId ? `:${notice.itemId}` : ""}`;
      this.notifyDesktop(notice.title, notice.text, target, person);
    });
    const toast: Toast = { key: notice.key, title: notice.title, text: notice.text, section: notice.section, itemId: notice.itemId };
    this.set({ toasts: [...this.state.toasts, toast].slice(-MAX_TOASTS) });
    setTimeout(() => this.dismiss(notice.key), TOAST_MS);
  }

  dismiss(key: string): void {
    if (this.state.toasts.some((t) => t.key === key)) this.set({ toasts: this.state.toasts.filter((t) => t.key !== key) });
  }

  markEventRead(eventId: string): void {
    if (this.openedEvents.has(eventId)) return;
    this.openedEvents.add(eventId);
    this.recount();
    void Promise.resolve(
      this.client.from("leaddesk_event_reads").upsert({ user_id: this.me, event_id: eventId }, { onConflict: "user_id,event_id", ignoreDuplicates: true }),
    ).catch(() => undefined);
  }

  markTaskRead(taskId: string): void {
    if (this.openedTasks.has(taskId)) return;
    this.openedTasks.add(taskId);
    this.recount();
    void Promise.resolve(
      this.client.from("leaddesk_task_reads").upsert({ user_id: this.me, task_id: taskId }, { onConflict: "user_id,task_id", ignoreDuplicates: true }),
    ).catch(() => undefined);
  }

  /** The desk loaded its data: use its events for the alarms. */
  deskLoaded(events: DeskEvent[]): void {
    this.set({ events });
    this.recount();
  }

  private tick(): void {
    const now = this.now();
    const from = tickFrom(this.lastTick, now);
    this.lastTick = now;
    for (const notice of tickNotices(this.state.events, this.me, from, now)) this.notify(notice);
  }

  private changed(): void {
    void this.reloadEvents();
    void this.reloadTasks();
    for (const listener of this.changeListeners) listener();
  }

  private async poll(): Promise<void> {
    const { data, error } = await this.client
      .from("leaddesk_notifications")
      .select("id, kind, event_id, task_id, title, actor_id")
      .eq("user_id", this.me)
      .is("delivered_at", null)
      .order("created_at")
      .limit(20);
    if (error || !data?.length) return;
    const rows = data as NotificationRow[];
    await Promise.all(rows.map((row) => this.deliver(row)));
    if (rows.some((r) => r.kind !== "event_added")) void this.reloadTasks();
    if (rows.some((r) => r.kind === "event_added")) void this.reloadEvents();
  }

  private async live(row: NotificationRow): Promise<void> {
    await this.deliver(row);
    if (row.kind === "task_assigned" && row.task_id) this.openedTasks.delete(row.task_id);
    if (row.kind === "event_added") void this.reloadEvents();
    else void this.reloadTasks();
  }

  private async deliver(row: NotificationRow): Promise<void> {
    const actor = await this.person(row.actor_id);
    this.notify(rowNotice(row, actor?.name || "Someone"));
    await Promise.resolve(
      this.client
        .from("leaddesk_notifications")
        .update({ delivered_at: new Date(this.now()).toISOString() })
        .eq("id", row.id),
    ).catch(() => undefined);
  }

  private async person(userId: string | null): Promise<NotifyPerson | null> {
    if (!userId) return null;
    const cached = this.people.get(userId);
    if (cached && cached.until > this.now()) return cached.person;
    let person: NotifyPerson | null = null;
    try {
      const { data } = await this.client.from("profiles").select("display_name, avatar_url").eq("id", userId).maybeSingle();
      const row = data as { display_name: string | null; avatar_url: string | null } | null;
      if (row?.display_name?.trim()) person = { name: row.display_name.trim(), avatarUrl: row.avatar_url };
    } catch {
      person = null;
    }
    this.people.set(userId, { person, until: this.now() + PERSON_MS });
    return person;
  }

  private async reloadEvents(): Promise<void> {
    if (!this.deskClosers.length) return;
    const [events, files] = await Promise.all([
      this.client
        .from("leaddesk_events")
        .select(
          "id, title, notes, location, repeat, time_zone, starts_at, ends_at, start_time, end_time, created_by, participant_ids, visibility, locked, tag_ids, alarm_minutes",
        ),
      this.client.from("leaddesk_event_files").select("id, event_id, path, name, mime, size").order("created_at"),
    ]);
    if (events.error || files.error) return;
    this.deskLoaded((events.data as Array<Record<string, unknown>>).map((row) => eventFromRow(row, files.data as Array<Record<string, unknown>>)));
  }

  private async reloadTasks(): Promise<void> {
    if (!this.deskClosers.length) return;
    const [tasks, reads] = await Promise.all([
      this.client.from("leaddesk_tasks").select("id, assignee_ids"),
      this.client.from("leaddesk_task_reads").select("task_id").eq("user_id", this.me),
    ]);
    if (tasks.error || reads.error) return;
    this.tasks = (tasks.data as Array<{ id: string; assignee_ids: string[] | null }>).map((t) => ({ id: t.id, assigneeIds: t.assignee_ids ?? [] }));
    for (const r of reads.data as Array<{ task_id: string }>) this.openedTasks.add(r.task_id);
    this.recount();
  }

  private async loadEventReads(): Promise<void> {
    const { data, error } = await this.client.from("leaddesk_event_reads").select("event_id").eq("user_id", this.me);
    if (error) return;
    for (const r of data as Array<{ event_id: string }>) this.openedEvents.add(r.event_id);
    this.recount();
  }

  private recount(): void {
    this.set({
      unreadEvents: unreadEvents(this.state.events, this.me, this.openedEvents).map((e) => e.id),
      unreadTasks: unreadTasks(this.tasks as Task[], this.me, this.openedTasks).map((t) => t.id),
    });
  }

  private set(change: Partial<NotifierState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }
}
