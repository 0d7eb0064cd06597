// The lead desk screen with tasks, the schedule and notes.
import "./leaddesk.css";
import { useEffect, useMemo, useState } from "react";
import type { DeskFocus, DeskSection } from "./LeadDeskRail";
import type { Desk } from "./useDesk";
import { EventDrawer } from "./EventDrawer";
import { EventForm } from "./EventForm";
import type { DeskEvent } from "./events";
import { NoteForm, NotesList } from "./Notes";
import { Schedule, type ScheduleFilters } from "./Schedule";
import { TaskDrawer } from "./TaskDrawer";
import { TaskForm } from "./TaskForm";
import { TaskList } from "./TaskList";
import { visibleTasks, type Note, type Task } from "./tasks";

const SECTIONS: Record<DeskSection, { label: string; button: string }> = {
  tasks: { label: "Tasks", button: "New task" },
  schedule: { label: "Schedule", button: "New event" },
  notes: { label: "Notes", button: "New note" },
};

/** Re-evaluates overdue states and time left this often. */
const RECHECK_MS = 30_000;

export function LeadDesk({
  desk,
  me,
  admin,
  section,
  focus,
  unreadEvents,
  unreadTasks,
  onOpenedTask,
  onOpenedEvent,
}: {
  desk: Desk;
  me: string;
  admin: boolean;
  section: DeskSection;
  /** An item to open, asked for by a notification. */
  focus: DeskFocus | null;
  unreadEvents: readonly string[];
  unreadTasks: readonly string[];
  onOpenedTask: (taskId: string) => void;
  onOpenedEvent: (eventId: string) => void;
}) {
  const [now, setNow] = useState(Date.now());
  const [openTask, setOpenTask] = useState<string | null>(null);
  const [taskForm, setTaskForm] = useState<{ task: Task | null } | null>(null);
  const [noteForm, setNoteForm] = useState<{ note: Note | null } | null>(null);
  const [openEvent, setOpenEvent] = useState<string | null>(null);
  const [eventForm, setEventForm] = useState<{ event: DeskEvent | null } | null>(null);
  const [filters, setFilters] = useState<ScheduleFilters>({ view: "all", forMe: false, tag: null });
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), RECHECK_MS);
    return () => clearInterval(timer);
  }, []);
  const openTaskCard = (id: string) => {
    setOpenTask(id);
    onOpenedTask(id);
  };
  const openEventCard = (id: string) => {
    setOpenEvent(id);
    onOpenedEvent(id);
  };
  // A notification's item opens once the desk holds it (one outside the desk's windows is read
  // on its own first); the schedule's filters make room for an event.
  const [revealed, setRevealed] = useState<DeskFocus | null>(null);
  useEffect(() => {
    if (!focus || !desk.data || !desk.actions) return;
    const actions = desk.actions;
    let current = true;
    void actions.reveal(focus.section === "tasks" ? "tasks" : "schedule", focus.id).then((held) => current && held && setRevealed(focus));
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a focus is acted on once, when it comes and the desk has loaded
  }, [focus, !!desk.data]);
  useEffect(() => {
    if (!revealed || !desk.data) return;
    const focus = revealed;
    const task = focus.section === "tasks" ? desk.data.tasks.find((t) => t.id === focus.id) : undefined;
    const event = focus.section === "schedule" ? desk.data.events.find((e) => e.id === focus.id) : undefined;
    // The desk shows what it read a moment later: wait for the item.
    if (!task && !event) return;
    setRevealed(null);
    if (task) openTaskCard(task.id);
    if (event) {
      const ended = event.repeat !== "daily" && !!event.endsAt && Date.parse(event.endsAt) < Date.now();
      setFilters((f) => ({
        view: event.repeat === "daily" ? "daily" : ended ? "all" : "upcoming",
        tag: f.tag && !event.tagIds.includes(f.tag) ? null : f.tag,
        forMe: f.forMe && event.participantIds.includes(me),
      }));
      openEventCard(event.id);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- acted on once, when the desk holds the item
  }, [revealed, desk.data]);

  const data = desk.data;
  const actions = desk.actions;
  const unreadTaskSet = useMemo(() => new Set(unreadTasks), [unreadTasks]);
  const unreadEventSet = useMemo(() => new Set(unreadEvents), [unreadEvents]);
  const mayEdit = admin || !!data?.canAddTasks;
  const byId = new Map((data?.directory ?? []).map((e) => [e.id, e]));
  const nameOf = (id: string | null) => (id === null ? "Someone" : byId.get(id)?.displayName || (byId.has(id) ? "Unnamed" : "Former member"));
  const avatarOf = (id: string) => byId.get(id)?.avatarUrl ?? null;
  const tasks = data ? visibleTasks(data.tasks, me, admin) : [];
  const drawerTask = tasks.find((t) => t.id === openTask) ?? null;
  const drawerEvent = data?.events.find((e) => e.id === openEvent) ?? null;
  const info = SECTIONS[section];

  const newItem = () => {
    setError(null);
    if (section === "tasks") setTaskForm({ task: null });
    if (section === "schedule") setEventForm({ event: null });
    if (section === "notes") setNoteForm({ note: null });
  };

  return (
    <section className="screen desk">
      <header className="screen__header">
        <h1>{info.label}</h1>
        <div className="row">
          <button
            type="button"
            className="btn btn--primary"
            onClick={newItem}
            disabled={!data || (section === "tasks" && !mayEdit)}
            title={section === "tasks" && data && !mayEdit ? "You need an admin's permission to add or edit tasks" : undefined}>
            {info.button}
          </button>
        </div>
      </header>
      <div className="screen__body">
        {(desk.error || error) && (
          <p className="form-error desk__error" role="alert">
            {error ?? desk.error}
            {!error && (
              <button type="button" className="btn btn--small btn--ghost desk__retry" onClick={desk.retry}>
                Try again
              </button>
            )}
          </p>
        )}
        {!data || !actions ? (
          !desk.error && <p className="empty">Loading LeadDesk…</p>
        ) : section === "tasks" ? (
          <TaskList
            tasks={tasks}
            now={now}
            nameOf={nameOf}
            avatarOf={avatarOf}
            isUnread={(t) => unreadTaskSet.has(t.id)}
            onOpen={(t) => openTaskCard(t.id)}
            finishedSince={data.windows.tasks.finishedSince}
            older={data.older.tasks}
            onShowOlder={actions.showOlderTasks.bind(actions)}
          />
        ) : section === "notes" ? (
          <NotesList notes={data.notes} onOpen={(note) => setNoteForm({ note })} />
        ) : (
          <Schedule
            // Each view opens with its first cards drawn.
            key={filters.view}
            events={data.events}
            tags={data.tags}
            me={me}
            now={now}
            filters={filters}
            onFilters={setFilters}
            selectedId={openEvent}
            isUnread={(e) => unreadEventSet.has(e.id)}
            nameOf={nameOf}
            avatarOf={avatarOf}
            onOpen={(e) => openEventCard(e.id)}
            window={data.windows.events}
            earlier={data.older.events}
            onLoadEarlier={actions.loadEarlierEvents.bind(actions)}
          />
        )}
      </div>
      {drawerTask && data && actions && (
        <TaskDrawer
          task={drawerTask}
          me={me}
          admin={admin}
          mayEdit={mayEdit}
          nameOf={nameOf}
          avatarOf={avatarOf}
          now={now}
          onEdit={() => setTaskForm({ task: drawerTask })}
          actions={actions}
          onError={setError}
          onClose={taskForm ? null : () => setOpenTask(null)}
        />
      )}
      {taskForm && data && actions && (
        <TaskForm task={taskForm.task} me={me} leads={data.leads} nameOf={nameOf} actions={actions} onClose={() => setTaskForm(null)} />
      )}
      {drawerEvent && data && (
        <EventDrawer
          event={drawerEvent}
          tags={data.tags}
          admin={admin}
          now={now}
          nameOf={nameOf}
          avatarOf={avatarOf}
          onEdit={() => setEventForm({ event: drawerEvent })}
          onClose={eventForm ? null : () => setOpenEvent(null)}
        />
      )}
      {eventForm && data && actions && (
        <EventForm event={eventForm.event} me={me} tags={data.tags} leads={data.leads} nameOf={nameOf} actions={actions} onClose={() => setEventForm(null)} />
      )}
      {noteForm && actions && <NoteForm note={noteForm.note} actions={actions} onClose={() => setNoteForm(null)} />}
    </section>
  );
}
