// A task's side panel: its facts, the assignees' results with the sign-off
// buttons, and the assignees' notes.
import { useEffect, useState } from "react";
import { Avatar } from "../widgets/Avatar";
import { shortZoneName } from "../time/zones";
import type { DeskActions } from "./deskStore";
import { dueEnd, isOverdue, mayWriteAssigneeNotes, PRIORITY_LABEL, resultLines, STATUS_LABEL, taskZone, type Result, type Task } from "./tasks";

const LONG_DATE = new Intl.DateTimeFormat(undefined, { dateStyle: "long" });
const LONG_DUE = new Intl.DateTimeFormat(undefined, { dateStyle: "long", timeZone: "UTC" });
const TIME = new Intl.DateTimeFormat(undefined, { timeStyle: "short" });
const SIGNED = new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit", timeZoneName: "short" });

export function TaskDrawer({
  task,
  me,
  admin,
  mayEdit,
  nameOf,
  avatarOf,
  now,
  onEdit,
  actions,
  onError,
  onClose,
}: {
  task: Task;
  me: string;
  admin: boolean;
  mayEdit: boolean;
  nameOf: (userId: string | null) => string;
  avatarOf: (userId: string) => string | null;
  now: number;
  onEdit: () => void;
  actions: Pick<DeskActions, "signTask" | "saveAssigneeNotes">;
  onError: (message: string) => void;
  /** Null while a form above the drawer owns Escape. */
  onClose: (() => void) | null;
}) {
  const hasAssignees = task.assigneeIds.length > 0;
  const [tab, setTab] = useState<"results" | "notes">(hasAssignees ? "results" : "notes");
  const [notes, setNotes] = useState(task.assigneeNotes);
  const [saving, setSaving] = useState(false);
  const [notesError, setNotesError] = useState<string | null>(null);
  useEffect(() => setNotes(task.assigneeNotes), [task.id, task.assigneeNotes]);
  useEffect(() => {
    if (!onClose) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const sign = async (outcome: Result | null) => {
    try {
      await actions.signTask(task.id, outcome);
    } catch (e) {
      onError(e instanceof Error && e.message ? e.message : "That did not work.");
    }
  };
  const saveNotes = async () => {
    setSaving(true);
    setNotesError(null);
    try {
      await actions.saveAssigneeNotes(task.id, notes);
    } catch (e) {
      setNotesError(e instanceof Error && e.message ? e.message : "Could not save your notes.");
    } finally {
      setSaving(false);
    }
  };

  const end = dueEnd(task);
  const zone = taskZone(task);
  const created = new Date(task.createdAt);
  const writer = mayWriteAssigneeNotes(task, me, admin);
  const mine = task.signOffs[me];

  return (
    <div className="drawer-backdrop" data-overlay="" role="presentation" onMouseDown={(e) => e.target === e.currentTarget && onClose?.()}>
      <aside className="drawer" role="dialog" aria-modal="true" aria-label="Task details">
        <div className="drawer__bar">
          <h2>{task.title}</h2>
          {mayEdit && (
            <button type="button" className="btn btn--small" onClick={onEdit}>
              Edit task
            </button>
          )}
          <button type="button" className="btn btn--small btn--ghost" onClick={() => onClose?.()}>
            Close
          </button>
        </div>
        <dl className="drawer__facts">
          <div>
            <dt>Created time</dt>
            <dd>
              {LONG_DATE.format(created)}, {TIME.format(created)} {shortZoneName(zone, created.getTime())}
            </dd>
          </div>
          <div>
            <dt>Created by</dt>
            <dd>{nameOf(task.createdBy)}</dd>
          </div>
          <div>
            <dt>Status</dt>
            <dd>{STATUS_LABEL[task.status]}</dd>
          </div>
          <div>
            <dt>Priority</dt>
            <dd>{PRIORITY_LABEL[task.priority]}</dd>
          </div>
          <div>
            <dt>Due date</dt>
            <dd>
              {task.dueDate && end !== null
                ? `${LONG_DUE.format(Date.parse(`${task.dueDate}T12:00:00Z`))} ${shortZoneName(zone, end)}${isOverdue(task, now) ? " · Overdue" : ""}`
                : "No due date"}
            </dd>
          </div>
          <div>
            <dt>{task.assigneeIds.length > 1 ? "Assignees" : "Assignee"}</dt>
            <dd className="desk-avatars">
              {hasAssignees
                ? task.assigneeIds.map((id) => (
                    <span key={id} title={nameOf(id)}>
                      <Avatar url={avatarOf(id)} name={nameOf(id)} size={24} />
                    </span>
                  ))
                : "No one yet"}
            </dd>
          </div>
          <div>
            <dt>Description</dt>
            <dd className="drawer__text">{task.description || "No description."}</dd>
          </div>
        </dl>
        <div className="tabs" role="tablist" aria-label="Task activity">
          {hasAssignees && (
            <button
              type="button"
              role="tab"
              aria-selected={tab === "results"}
              className={`tab${tab === "results" ? " is-active" : ""}`}
              onClick={() => setTab("results")}>
              Results
            </button>
          )}
          <button
            type="button"
            role="tab"
            aria-selected={tab === "notes"}
            className={`tab${tab === "notes" ? " is-active" : ""}`}
            onClick={() => setTab("notes")}>
            Notes from assignee
          </button>
        </div>
        {tab === "results" && hasAssignees ? (
          <div className="drawer__panel" role="tabpanel">
            <ul className="desk-results">
              {resultLines(task, me, (id) => nameOf(id)).map((line) => (
                <li key={line.userId}>
                  <span>{line.text}</span>
                  {line.signedAt && (
                    <time className="muted" dateTime={line.signedAt}>
                      {SIGNED.format(new Date(line.signedAt))}
                    </time>
                  )}
                </li>
              ))}
            </ul>
            {task.assigneeIds.includes(me) && (
              <div className="row">
                {mine ? (
                  <button type="button" className="btn btn--small" onClick={() => void sign(null)}>
                    Take back my result
                  </button>
                ) : (
                  <>
                    <button type="button" className="btn btn--small btn--danger-ghost" onClick={() => void sign("failed")}>
                      Mark failed
                    </button>
                    <button type="button" className="btn btn--small btn--primary" onClick={() => void sign("done")}>
                      Mark done
                    </button>
                  </>
                )}
              </div>
            )}
          </div>
        ) : (
          <div className="drawer__panel" role="tabpanel">
            {writer ? (
              <>
                <textarea
                  className="desk-notes"
                  rows={5}
                  maxLength={2000}
                  value={notes}
                  aria-label="Notes from assignee"
                  placeholder="How did it go? Add results, links or anything the team should know."
                  onChange={(e) => setNotes(e.target.value)}
                />
                {notesError && (
                  <p className="form-error" role="alert">
                    {notesError}
                  </p>
                )}
                <div className="row row--end">
                  {notes !== task.assigneeNotes && (
                    <button type="button" className="btn btn--small" onClick={() => setNotes(task.assigneeNotes)}>
                      Cancel
                    </button>
                  )}
                  <button
                    type="button"
                    className="btn btn--small btn--primary"
                    disabled={saving || notes.trim() === task.assigneeNotes.trim()}
                    onClick={() => void saveNotes()}>
                    {saving ? "Saving…" : "Save notes"}
                  </button>
                </div>
              </>
            ) : (
              <p className="drawer__text">{task.assigneeNotes || (hasAssignees ? "No notes from the assignees yet." : "Assign someone to get their notes.")}</p>
            )}
          </div>
        )}
      </aside>
    </div>
  );
}
