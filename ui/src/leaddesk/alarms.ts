// The lead desk's reminders as rules: which alarms and starting notices a
// tick raises, the countdowns, the notices of backend notification rows, and
// which events and tasks count as unread.
import { shortZoneName, localZone } from "../time/zones";
import { alarmLabel, occurrences, type DeskEvent, type Occurrence } from "./events";
import type { Task } from "./tasks";

/** A tick looks back at most this far, so that waking from sleep raises nothing older. */
export const LOOK_BACK_MS = 300_000;

export interface DeskNotice {
  key: string;
  title: string;
  text: string;
  section: "tasks" | "schedule";
  itemId: string | null;
  /** Whose picture the notification shows. */
  personId: string | null;
}

const TIME = new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit" });

/** "09:00–10:00 CET · Room 4": the occurrence in the viewer's zone. */
export function occurrenceText(o: Occurrence): string {
  const when = `${TIME.format(o.start)}–${TIME.format(o.end)} ${shortZoneName(localZone(), o.end)}`;
  return o.event.location.trim() ? `${when} · ${o.event.location.trim()}` : when;
}

/** Where the previous tick ended, as the next tick counts from it. */
export const tickFrom = (previous: number, now: number) => Math.max(previous, now - LOOK_BACK_MS);

/** The alarms and starting notices of one tick over the span (from, now]. */
export function tickNotices(events: readonly DeskEvent[], me: string, from: number, now: number): DeskNotice[] {
  const notices: DeskNotice[] = [];
  for (const e of events) {
    if (!e.participantIds.includes(me)) continue;
    const base = { text: "", section: "schedule" as const, itemId: e.id, personId: e.createdBy };
    const m = e.alarmMinutes;
    if (m) {
      for (const o of occurrences(e, now, now + m * 60_000)) {
        const alarm = o.start - m * 60_000;
        if (o.start > now && from < alarm && alarm <= now)
          notices.push({ ...base, key: `alarm:${e.id}:${o.start}`, title: `Starts in ${alarmLabel(m)}: ${e.title}`, text: occurrenceText(o) });
      }
    }
    for (const o of occurrences(e, from, now))
      if (o.start > from && o.start <= now)
        notices.push({ ...base, key: `start:${e.id}:${o.start}`, title: `Starting now: ${e.title}`, text: occurrenceText(o) });
  }
  return notices;
}

export interface Countdown {
  key: string;
  occurrence: Occurrence;
}

/** The alarmed occurrences whose alarm has come and whose start is ahead, soonest first. */
export function countdowns(events: readonly DeskEvent[], me: string, now: number, dismissed: ReadonlySet<string>): Countdown[] {
  const found: Countdown[] = [];
  for (const e of events) {
    const m = e.alarmMinutes;
    if (!m || !e.participantIds.includes(me)) continue;
    for (const o of occurrences(e, now, now + m * 60_000)) {
      const key = `${e.id}:${o.start}`;
      if (o.start > now && o.start - m * 60_000 <= now && !dismissed.has(key)) found.push({ key, occurrence: o });
    }
  }
  return found.sort((a, b) => a.occurrence.start - b.occurrence.start);
}

/** "45 seconds", "10 minutes", "2 h", "1 h 5 min". */
export function timeLeftLabel(ms: number): string {
  const seconds = Math.max(1, Math.ceil(ms / 1000));
  if (seconds < 60) return seconds === 1 ? "1 second" : `${seconds} seconds`;
  const minutes = Math.ceil(seconds / 60);
  if (minutes < 60) return minutes === 1 ? "1 minute" : `${minutes} minutes`;
  const h = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${h} h` : `${h} h ${rest} min`;
}

export interface NotificationRow {
  id: string;
  kind: string;
  event_id: string | null;
  task_id: string | null;
  title: string | null;
  actor_id: string | null;
}

/** The notice of one backend notification row, with the actor's name. */
export function rowNotice(row: NotificationRow, actorName: string): DeskNotice {
  const base = { text: row.title ?? "", personId: row.actor_id };
  switch (row.kind) {
    case "task_assigned":
      return { ...base, key: `task:${row.id}`, title: "Task assigned to you", section: "tasks", itemId: row.task_id };
    case "task_done":
    case "task_failed":
      return {
        ...base,
        key: `signed:${row.id}`,
        title: `${actorName} marked a task ${row.kind === "task_done" ? "done" : "failed"}`,
        section: "tasks",
        itemId: row.task_id,
      };
    default:
      return { ...base, key: `added:${row.id}`, title: "Added to an event", section: "schedule", itemId: row.event_id };
  }
}

/** Events not created by the user that the user has not opened. */
export const unreadEvents = <E extends Pick<DeskEvent, "id" | "createdBy">>(events: readonly E[], me: string, opened: ReadonlySet<string>) =>
  events.filter((e) => e.createdBy !== me && !opened.has(e.id));

/** Tasks assigned to the user that the user has not opened, whoever else may see them. */
export const unreadTasks = <T extends Pick<Task, "id" | "assigneeIds">>(tasks: readonly T[], me: string, opened: ReadonlySet<string>) =>
  tasks.filter((t) => t.assigneeIds.includes(me) && !opened.has(t.id));
