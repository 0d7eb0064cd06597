// The lead desk's notifier, for as long as the main shell is open: the
// backend's notifications for everyone, and for leads and admins the event
// alarms and starting notices, the unread marks and the desk's topic. Every
// notice is shown once per page life, as a desktop notification and a toast.
//
// For the alarms it holds only the events the user takes part in over the
// next day, and for the unread marks only the ids (and makers) of the
// desk's windows, with the user's read marks. It reads them once the desk's
// topic has joined and again after every gap (a re-join, a `resync`, the
// connection coming back), the alarm window every few minutes as it moves
// on; between reads the topic's rows keep them current, also while the desk
// itself is closed. It shares the topic with the desk: one channel per user.
import { LiveCollection } from "../live/collection";
import { Reread } from "../live/reread";
import { KeyedThrottle } from "../live/throttle";
import type { NotifyPerson } from "../desktop";
import { rowNotice, tickFrom, tickNotices, unreadEvents, unreadTasks, type DeskNotice, type NotificationRow } from "./alarms";
import { followWithCatchUp, JOIN_WAIT_MS, type Topics } from "./catchUp";
import type { EventMark, NotifierBackend, TaskMark } from "./deskApi";
import { deskChange, isDeskTable } from "./deskRows";
import { eventFromRow, type DeskEvent } from "./events";
import { taskFromRow } from "./tasks";
import { alarmWindow, eventWindow, inEventWindow, inTaskWindow, isAlarmEvent, taskWindow, type EventWindow } from "./windows";

export interface Toast {
  key: string;
  title: string;
  text: string;
  section: "tasks" | "schedule";
  itemId: string | null;
}

export interface NotifierState {
  toasts: Toast[];
  /** The events the user takes part in over the next day, for the alarms and countdowns. */
  events: DeskEvent[];
  unreadEvents: string[];
  unreadTasks: string[];
}

const POLL_MS = 60_000;
/** The alarm window moves on this often. */
const ALARMS_MS = 300_000;
const TICK_MS = 30_000;
const TOAST_MS = 10_000;
const MAX_TOASTS = 4;
const PERSON_MS = 600_000;
/** The screen hears of changes at most this often. */
const PUBLISH_MS = 250;

type Notify = (title: string, text: string, target: string, person: NotifyPerson | null) => void;

const byId = (a: { id: string }, b: { id: string }) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

/** What the notifier holds for the desk while the user leads or administers. */
class DeskWatch {
  readonly alarms = new LiveCollection<DeskEvent>(byId);
  readonly eventMarks = new LiveCollection<EventMark>(byId);
  readonly assigned = new LiveCollection<TaskMark>(byId);
  /** Events deleted live: an older copy of the desk's must not bring them back. */
  readonly gone = new Set<string>();
  readonly closers: Array<() => void> = [];
  readonly readers: { alarms: Reread; eventMarks: Reread; eventReads: Reread; tasks: Reread };

  constructor(reads: Record<keyof DeskWatch["readers"], () => Promise<void>>) {
    this.readers = {
      alarms: new Reread(reads.alarms),
      eventMarks: new Reread(reads.eventMarks),
      eventReads: new Reread(reads.eventReads),
      tasks: new Reread(reads.tasks),
    };
  }

  readAll(): void {
    for (const reader of Object.values(this.readers)) reader.request();
  }

  close(): void {
    for (const close of this.closers.splice(0)) close();
    for (const reader of Object.values(this.readers)) reader.stop();
  }
}

export class DeskNotifier {
  private state: NotifierState = { toasts: [], events: [], unreadEvents: [], unreadTasks: [] };
  private readonly listeners = new Set<() => void>();
  private readonly changeListeners = new Set<() => void>();
  private readonly shown = new Set<string>();
  private readonly people = new Map<string, { person: NotifyPerson | null; until: number }>();
  private readonly openedTasks = new Set<string>();
  private readonly openedEvents = new Set<string>();
  private closers: Array<() => void> = [];
  private desk: DeskWatch | null = null;
  /** Desk events already taken from the desk's own data. */
  private seenDeskEvents = new WeakSet<DeskEvent>();
  private lastTick = 0;
  private readonly publisher = new KeyedThrottle<null>(PUBLISH_MS, () => this.publishNow());
  private readonly changes = new KeyedThrottle<null>(PUBLISH_MS, () => {
    for (const listener of this.changeListeners) listener();
  });

  constructor(
    private readonly api: NotifierBackend,
    private readonly me: string,
    private readonly topics: Topics,
    private readonly notifyDesktop: Notify,
    private readonly now: () => number = Date.now,
    private readonly joinWaitMs = JOIN_WAIT_MS,
  ) {}

  get current(): NotifierState {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Calls back (a few times a second at most) whenever the desk's tables change or may have changed unseen. */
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

  /** Events, alarms, unread marks and the desk's topic, while the user leads or administers. */
  startDesk(): void {
    if (this.desk) return;
    const desk = new DeskWatch({
      alarms: () => this.readAlarms(desk),
      eventMarks: () => this.readEventMarks(desk),
      eventReads: () => this.readEventReads(desk),
      tasks: () => this.readTasks(desk),
    });
    this.desk = desk;
    this.lastTick = this.now();
    const alarms = setInterval(() => desk.readers.alarms.request(), ALARMS_MS);
    const tick = setInterval(() => this.tick(), TICK_MS);
    desk.closers.push(
      () => clearInterval(alarms),
      () => clearInterval(tick),
      followWithCatchUp(
        this.topics,
        `leaddesk-changes:${this.me}`,
        {
          broadcast: (event, payload) => this.onDeskBroadcast(desk, event, payload),
          gap: () => {
            desk.readAll();
            this.changes.push("desk", null);
          },
        },
        this.joinWaitMs,
      ),
    );
  }

  stopDesk(): void {
    this.desk?.close();
    this.desk = null;
    this.seenDeskEvents = new WeakSet();
    this.publish();
  }

  stop(): void {
    this.stopDesk();
    for (const close of this.closers.splice(0)) close();
    this.publisher.clear();
    this.changes.clear();
  }

  /** The backend is reachable again: read what may have been missed, tasks included. */
  reconnected(): void {
    void this.poll();
    this.desk?.readAll();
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
    this.state = { ...this.state, toasts: [...this.state.toasts, toast].slice(-MAX_TOASTS) };
    this.publish();
    setTimeout(() => this.dismiss(notice.key), TOAST_MS);
  }

  dismiss(key: string): void {
    if (!this.state.toasts.some((t) => t.key === key)) return;
    this.state = { ...this.state, toasts: this.state.toasts.filter((t) => t.key !== key) };
    this.publish();
  }

  markEventRead(eventId: string): void {
    if (this.openedEvents.has(eventId)) return;
    this.openedEvents.add(eventId);
    this.publish();
    void this.api.markEventRead(eventId).catch(() => undefined);
  }

  markTaskRead(taskId: string): void {
    if (this.openedTasks.has(taskId)) return;
    this.openedTasks.add(taskId);
    this.publish();
    void this.api.markTaskRead(taskId).catch(() => undefined);
  }

  /**
   * The desk's own events: those it changed since the last call count as
   * live rows here, so that the user's own saves reach the alarms before
   * their broadcast does.
   */
  deskLoaded(events: readonly DeskEvent[]): void {
    const desk = this.desk;
    if (!desk) return;
    let changed = false;
    const windows = this.windowsNow();
    for (const e of events) {
      if (this.seenDeskEvents.has(e)) continue;
      this.seenDeskEvents.add(e);
      if (desk.gone.has(e.id)) continue;
      this.putEvent(desk, e, windows);
      changed = true;
    }
    if (changed) this.publish();
  }

  private tick(): void {
    const now = this.now();
    const from = tickFrom(this.lastTick, now);
    this.lastTick = now;
    for (const notice of tickNotices(this.desk?.alarms.list ?? [], this.me, from, now)) this.notify(notice);
  }

  // Section - the desk's topic

  private onDeskBroadcast(desk: DeskWatch, event: string, payload: Record<string, unknown>): void {
    if (event === "resync") {
      const table = payload.table;
      if (!isDeskTable(table) || table === "leaddesk_events") {
        desk.readers.alarms.request();
        desk.readers.eventMarks.request();
      }
      if (!isDeskTable(table) || table === "leaddesk_tasks") desk.readers.tasks.request();
    }
    this.changes.push("desk", null);
    const change = deskChange(event, payload);
    if (!change || (change.table !== "leaddesk_events" && change.table !== "leaddesk_tasks")) return;
    if (change.operation === "DELETE") {
      const id = String(change.oldRecord!.id);
      if (change.table === "leaddesk_events") {
        desk.gone.add(id);
        this.drop(desk.alarms, id);
        this.drop(desk.eventMarks, id);
      } else this.drop(desk.assigned, id);
    } else if (change.table === "leaddesk_events") {
      const e = eventFromRow(change.record!);
      desk.gone.delete(e.id);
      this.putEvent(desk, e);
    } else {
      const t = taskFromRow(change.record!);
      if (t.assigneeIds.includes(this.me) && inTaskWindow(t, taskWindow(this.now()))) desk.assigned.put({ id: t.id, assigneeIds: t.assigneeIds });
      else this.drop(desk.assigned, t.id);
    }
    this.publish();
  }

  private windowsNow(): { alarms: EventWindow; events: EventWindow } {
    const now = this.now();
    return { alarms: alarmWindow(now), events: eventWindow(now) };
  }

  /** An event as it is now: among the alarms and the unread marks when it belongs there, else out. */
  private putEvent(desk: DeskWatch, e: DeskEvent, windows = this.windowsNow()): void {
    if (isAlarmEvent(e, this.me, windows.alarms)) desk.alarms.put(e);
    else this.drop(desk.alarms, e.id);
    if (e.createdBy !== this.me && inEventWindow(e, windows.events)) desk.eventMarks.put({ id: e.id, createdBy: e.createdBy });
    else this.drop(desk.eventMarks, e.id);
  }

  private drop(collection: { has(id: string): boolean; remove(id: string): void }, id: string): void {
    if (collection.has(id)) collection.remove(id);
  }

  // Section - reads

  private async readAlarms(desk: DeskWatch): Promise<void> {
    const asked = desk.alarms.mark();
    const events = await this.api.alarmEvents(alarmWindow(this.now()));
    if (this.desk !== desk) return;
    desk.alarms.load(
      asked,
      events.filter((e) => !desk.gone.has(e.id)),
    );
    this.publish();
  }

  private async readEventMarks(desk: DeskWatch): Promise<void> {
    const asked = desk.eventMarks.mark();
    const marks = await this.api.eventMarks(eventWindow(this.now()));
    if (this.desk !== desk) return;
    desk.eventMarks.load(asked, marks);
    this.publish();
  }

  private async readEventReads(desk: DeskWatch): Promise<void> {
    const read = await this.api.eventReads();
    if (this.desk !== desk) return;
    for (const id of read) this.openedEvents.add(id);
    this.publish();
  }

  private async readTasks(desk: DeskWatch): Promise<void> {
    const asked = desk.assigned.mark();
    const [tasks, read] = await Promise.all([this.api.assignedTasks(taskWindow(this.now())), this.api.taskReads()]);
    if (this.desk !== desk) return;
    desk.assigned.load(asked, tasks);
    for (const id of read) this.openedTasks.add(id);
    this.publish();
  }

  // Section - the backend's notifications

  private async poll(): Promise<void> {
    let rows: NotificationRow[];
    try {
      rows = await this.api.pendingNotifications();
    } catch {
      return;
    }
    await Promise.all(rows.map((row) => this.deliver(row)));
  }

  private async live(row: NotificationRow): Promise<void> {
    await this.deliver(row);
    // Assigned (again): new to the user, whatever this page opened before.
    if (row.kind === "task_assigned" && row.task_id && this.openedTasks.delete(row.task_id)) this.publish();
  }

  private async deliver(row: NotificationRow): Promise<void> {
    const actor = await this.person(row.actor_id);
    this.notify(rowNotice(row, actor?.name || "Someone"));
    await this.api.markDelivered(row.id, new Date(this.now()).toISOString()).catch(() => undefined);
  }

  private async person(userId: string | null): Promise<NotifyPerson | null> {
    if (!userId) return null;
    const cached = this.people.get(userId);
    if (cached && cached.until > this.now()) return cached.person;
    // A failed lookup counts as nobody, for as long as a found one would be kept.
    const person = await this.api.person(userId).catch(() => null);
    this.people.set(userId, { person, until: this.now() + PERSON_MS });
    return person;
  }

  // Section - publishing

  private publish(): void {
    this.publisher.push("state", null);
  }

  private publishNow(): void {
    const desk = this.desk;
    this.state = desk
      ? {
          toasts: this.state.toasts,
          events: [...desk.alarms.list],
          unreadEvents: unreadEvents(desk.eventMarks.list, this.me, this.openedEvents).map((e) => e.id),
          unreadTasks: unreadTasks(desk.assigned.list, this.me, this.openedTasks).map((t) => t.id),
        }
      : { toasts: this.state.toasts, events: [], unreadEvents: [], unreadTasks: [] };
    for (const listener of this.listeners) listener();
  }
}
