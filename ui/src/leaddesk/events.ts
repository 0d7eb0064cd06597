// Lead desk events as rules: reading rows, occurrences of one-off and daily
// events, the schedule's views and groups, alarm labels, and the checks of
// the event form.
import { addDays, dayIn, type Day } from "../time/days";
import { instantOf, isValidZone, localZone, wallClock } from "../time/zones";
import { dayLabel } from "./tasks";

export interface EventFile {
  id: string;
  path: string;
  name: string;
  type: string;
  size: number;
}

export interface DeskEvent {
  id: string;
  title: string;
  notes: string;
  location: string;
  repeat: "daily" | "none";
  timeZone: string;
  startsAt: string | null;
  endsAt: string | null;
  /** "HH:MM", daily events only. */
  startTime: string | null;
  endTime: string | null;
  createdBy: string | null;
  participantIds: string[];
  visibility: "leaders" | "participants";
  locked: boolean;
  tagIds: string[];
  alarmMinutes: number | null;
  files: EventFile[];
}

export interface Tag {
  id: string;
  name: string;
  color: string;
  /** Where the admins placed it; tags are listed by it, then by name. */
  position: number;
}

/** A file as its own row, keyed by its id and merged into its event (see `withFiles`). */
export interface FileRow extends EventFile {
  eventId: string;
  createdAt: string;
}

export interface Occurrence {
  event: DeskEvent;
  start: number;
  end: number;
}

export const MAX_TAGS = 10;
export const MAX_FILES = 10;
export const MAX_FILE_BYTES = 26_214_400;
const MAX_OCCURRENCES = 400;
export const ALARM_CHOICES = [5, 10, 15, 30, 60, 120, 1440];

const strings = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
const text = (v: unknown) => (typeof v === "string" ? v : "");
const hhmm = (v: unknown) => (typeof v === "string" && /^\d{2}:\d{2}/.test(v) ? v.slice(0, 5) : null);

/** An event as the backend sends it; its files are rows of their own (see `withFiles`). */
export function eventFromRow(row: Record<string, unknown>): DeskEvent {
  return {
    id: String(row.id),
    title: text(row.title),
    notes: text(row.notes),
    location: text(row.location),
    repeat: row.repeat === "daily" ? "daily" : "none",
    timeZone: text(row.time_zone) || "UTC",
    startsAt: typeof row.starts_at === "string" ? row.starts_at : null,
    endsAt: typeof row.ends_at === "string" ? row.ends_at : null,
    startTime: hhmm(row.start_time),
    endTime: hhmm(row.end_time),
    createdBy: typeof row.created_by === "string" ? row.created_by : null,
    participantIds: strings(row.participant_ids),
    visibility: row.visibility === "participants" ? "participants" : "leaders",
    locked: row.locked === true,
    tagIds: strings(row.tag_ids),
    alarmMinutes: typeof row.alarm_minutes === "number" ? row.alarm_minutes : null,
    files: [],
  };
}

export function fileFromRow(f: Record<string, unknown>): FileRow {
  return {
    id: String(f.id),
    eventId: String(f.event_id),
    path: text(f.path),
    name: text(f.name),
    type: text(f.mime),
    size: Number(f.size) || 0,
    createdAt: text(f.created_at),
  };
}

/** The files an event row carries embedded (`leaddesk_event_files`), if any. */
export function embeddedFiles(row: Record<string, unknown>): FileRow[] {
  const embedded = row.leaddesk_event_files;
  return Array.isArray(embedded) ? embedded.map((f) => fileFromRow({ event_id: row.id, ...(f as Record<string, unknown>) })) : [];
}

/** The event with these files (its own only), oldest first. */
export function withFiles(event: DeskEvent, files: readonly FileRow[]): DeskEvent {
  const own = files.filter((f) => f.eventId === event.id).sort((a, b) => Date.parse(a.createdAt) - Date.parse(b.createdAt) || (a.id < b.id ? -1 : 1));
  return { ...event, files: own.map(({ id, path, name, type, size }) => ({ id, path, name, type, size })) };
}

export const tagFromRow = (t: Record<string, unknown>): Tag => ({
  id: String(t.id),
  name: String(t.name ?? ""),
  color: String(t.color ?? ""),
  position: Number(t.position) || 0,
});

/** Tags by position, then name. */
export const tagOrder = (a: Tag, b: Tag) => a.position - b.position || a.name.localeCompare(b.name) || (a.id < b.id ? -1 : 1);

const zoneOf = (e: DeskEvent) => (isValidZone(e.timeZone) ? e.timeZone : "UTC");

function at(day: Day, time: string, zone: string): number {
  const [y, m, d] = day.split("-").map(Number);
  const [hour, minute] = time.split(":").map(Number);
  return instantOf({ year: y!, month: m!, day: d!, hour: hour!, minute: minute!, second: 0 }, zone);
}

/** The daily event's occurrence that starts on `day` in its zone. */
function dailyOn(e: DeskEvent, day: Day): Occurrence {
  const zone = zoneOf(e);
  const overnight = e.endTime! <= e.startTime!;
  return { event: e, start: at(day, e.startTime!, zone), end: at(overnight ? addDays(day, 1) : day, e.endTime!, zone) };
}

/** The occurrences of an event that overlap the span from `from` to `to`. */
export function occurrences(e: DeskEvent, from: number, to: number): Occurrence[] {
  if (e.repeat !== "daily") {
    if (!e.startsAt || !e.endsAt) return [];
    const start = Date.parse(e.startsAt);
    const end = Date.parse(e.endsAt);
    return start <= to && end >= from ? [{ event: e, start, end }] : [];
  }
  if (!e.startTime || !e.endTime) return [];
  const zone = zoneOf(e);
  const found: Occurrence[] = [];
  const last = addDays(dayIn(to, zone), 1);
  for (let day = addDays(dayIn(from, zone), -1); day <= last && found.length < MAX_OCCURRENCES; day = addDays(day, 1)) {
    const o = dailyOn(e, day);
    if (o.start <= to && o.end >= from) found.push(o);
  }
  return found;
}

/** Today's occurrence of a daily event, today being the date in the event's zone. */
export function todaysOccurrence(e: DeskEvent, now: number): Occurrence | null {
  if (!e.startTime || !e.endTime) return null;
  return dailyOn(e, dayIn(now, zoneOf(e)));
}

/** The occurrence a card and the drawer show: today's for daily events, the event itself otherwise. */
export function shownOccurrence(e: DeskEvent, now: number): Occurrence | null {
  if (e.repeat === "daily") return todaysOccurrence(e, now);
  return e.startsAt && e.endsAt ? { event: e, start: Date.parse(e.startsAt), end: Date.parse(e.endsAt) } : null;
}

export type EventState = "Ended" | "Ongoing" | "Not started";
export function stateOf(o: Occurrence, now: number): EventState {
  return o.end < now ? "Ended" : o.start <= now ? "Ongoing" : "Not started";
}

export function alarmLabel(minutes: number): string {
  if (minutes % 1440 === 0) return minutes === 1440 ? "1 day" : `${minutes / 1440} days`;
  if (minutes % 60 === 0) return minutes === 60 ? "1 hour" : `${minutes / 60} hours`;
  return minutes === 1 ? "1 minute" : `${minutes} minutes`;
}

/** The alarm choices of the form, with the event's own value when it is none of them. */
export function alarmChoices(current: number | null): number[] {
  return [...new Set([...ALARM_CHOICES, ...(current ? [current] : [])])].sort((a, b) => a - b);
}

export type ScheduleView = "daily" | "upcoming" | "all";

export interface EventGroup {
  key: string;
  label: string;
  past: boolean;
  items: Occurrence[];
}

/** The events each view holds, before grouping. */
export function viewEvents(events: readonly DeskEvent[], view: ScheduleView, now: number): Occurrence[] {
  const list = events.map((e) => shownOccurrence(e, now)).filter((o): o is Occurrence => o !== null);
  const local = localZone();
  if (view === "daily") {
    const minutes = (o: Occurrence) => {
      const w = wallClock(o.start, local);
      return w.hour * 60 + w.minute;
    };
    return list.filter((o) => o.event.repeat === "daily").sort((a, b) => minutes(a) - minutes(b));
  }
  const oneOff = list.filter((o) => o.event.repeat !== "daily");
  return view === "all" ? oneOff.sort((a, b) => b.start - a.start) : oneOff.filter((o) => o.end >= now).sort((a, b) => a.start - b.start);
}

const LONG_DAY = new Intl.DateTimeFormat(undefined, { weekday: "long", month: "short", day: "numeric", timeZone: "UTC" });

/** Occurrences grouped by the local date of their start; today's group always earliest first. */
export function groupOccurrences(items: readonly Occurrence[], view: ScheduleView, now: number, zone = localZone()): EventGroup[] {
  if (view === "daily") return items.length ? [{ key: "every", label: "Every day", past: false, items: [...items] }] : [];
  const today = dayIn(now, zone);
  const groups: EventGroup[] = [];
  for (const o of items) {
    const day = dayIn(o.start, zone);
    let group = groups.find((g) => g.key === day);
    if (!group) {
      const label = day === today || day === addDays(today, 1) ? dayLabel(day, today) : LONG_DAY.format(Date.parse(`${day}T12:00:00Z`));
      group = { key: day, label, past: day < today, items: [] };
      groups.push(group);
    }
    group.items.push(o);
  }
  for (const g of groups) if (g.key === today) g.items.sort((a, b) => a.start - b.start);
  return groups;
}

export interface EventInput {
  title: string;
  notes: string;
  location: string;
  repeat: "daily" | "none";
  timeZone: string;
  /** One-off events: the form's date. */
  date: Day;
  startTime: string;
  endTime: string;
  participantIds: string[];
  visibility: "leaders" | "participants";
  tagIds: string[];
  alarmMinutes: number | null;
}

export interface EventValues {
  title: string;
  notes: string;
  location: string;
  repeat: "daily" | "none";
  time_zone: string;
  starts_at: string | null;
  ends_at: string | null;
  start_time: string | null;
  end_time: string | null;
  participant_ids: string[];
  visibility: "leaders" | "participants";
  tag_ids: string[];
  alarm_minutes: number | null;
}

/** The values to send, or the first sentence that refuses the form. */
export function checkEvent(input: EventInput, tags: readonly Tag[]): EventValues | { error: string } {
  const title = input.title.trim();
  if (!title) return { error: "Give the event a title." };
  const tagIds = [...new Set(input.tagIds)].filter((id) => tags.some((t) => t.id === id));
  if (tagIds.length > MAX_TAGS) return { error: "An event can have up to 10 tags." };
  if (input.alarmMinutes !== null && !(input.alarmMinutes >= 1 && input.alarmMinutes <= 1440))
    return { error: "Set the alarm between 1 minute and 1 day before the start." };
  if (!isValidZone(input.timeZone)) return { error: "Choose a valid time zone." };
  const times = /^\d{2}:\d{2}$/;
  const base = {
    title,
    notes: input.notes.trim(),
    location: input.location.trim(),
    repeat: input.repeat,
    time_zone: input.timeZone,
    participant_ids: [...new Set(input.participantIds)],
    visibility: input.visibility,
    tag_ids: tagIds,
    alarm_minutes: input.alarmMinutes,
  };
  if (input.repeat === "daily") {
    if (!times.test(input.startTime) || !times.test(input.endTime)) return { error: "Set a start and end time." };
    if (input.startTime === input.endTime) return { error: "The event has to end at a different time than it starts." };
    return { ...base, starts_at: null, ends_at: null, start_time: input.startTime, end_time: input.endTime };
  }
  if (!/^\d{4}-\d{2}-\d{2}$/.test(input.date) || !times.test(input.startTime) || !times.test(input.endTime))
    return { error: "Set when the event starts and ends." };
  const start = at(input.date, input.startTime, input.timeZone);
  const end = at(input.endTime <= input.startTime ? addDays(input.date, 1) : input.date, input.endTime, input.timeZone);
  if (end <= start) return { error: "The event has to end after it starts." };
  return { ...base, starts_at: new Date(start).toISOString(), ends_at: new Date(end).toISOString(), start_time: null, end_time: null };
}

/**
 * Which offered files fit: those over 25 MB are refused (the first named),
 * and only as many as there is room for are taken.
 */
export function fitFiles<T extends { name: string; size: number }>(offered: readonly T[], room: number): { take: T[]; message: string | null } {
  const tooBig = offered.find((f) => f.size > MAX_FILE_BYTES);
  const small = offered.filter((f) => f.size <= MAX_FILE_BYTES);
  const take = small.slice(0, Math.max(0, room));
  const message = tooBig ? `${tooBig.name || "That file"} is over 25 MB.` : small.length > take.length ? "An event can have up to 10 files." : null;
  return { take, message };
}
