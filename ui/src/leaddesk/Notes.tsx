// The desk's shared notes, pinned first, and their form.
import { useMemo, useState } from "react";
import { EmptyState } from "../shell/Placeholder";
import { GrowMark, useGrowingWindow } from "../shell/Window";
import { DeskModal } from "./DeskModal";
import { DRAWN_STEP } from "./drawn";
import type { DeskActions } from "./deskStore";
import { sortNotes, type Note } from "./tasks";

const UPDATED = new Intl.DateTimeFormat(undefined, {
  year: "numeric",
  month: "short",
  day: "numeric",
  hour: "2-digit",
  minute: "2-digit",
  timeZoneName: "short",
});

export function NotesList({ notes, onOpen }: { notes: Note[]; onOpen: (note: Note) => void }) {
  const sorted = useMemo(() => sortNotes(notes), [notes]);
  const [limit, grow] = useGrowingWindow(sorted.length, DRAWN_STEP);
  if (notes.length === 0) return <EmptyState icon="file" text="No notes yet. Use notes for decisions, plans and anything the leadership team should keep." />;
  return (
    <div className="desk-notes-list">
      {sorted.slice(0, limit).map((n) => (
        <button key={n.id} type="button" className="card note-card" onClick={() => onOpen(n)}>
          <span className="task-card__title">
            {n.title}
            {n.pinned && <span className="tag">Pinned</span>}
          </span>
          {n.body && <span className="note-card__body">{n.body}</span>}
          <span className="muted note-card__when">Updated {UPDATED.format(new Date(n.updatedAt))}</span>
        </button>
      ))}
      {limit < sorted.length && <GrowMark key={limit} onNear={grow} />}
    </div>
  );
}

export function NoteForm({ note, actions, onClose }: { note: Note | null; actions: Pick<DeskActions, "saveNote" | "deleteNote">; onClose: () => void }) {
  const [title, setTitle] = useState(note?.title ?? "");
  const [body, setBody] = useState(note?.body ?? "");
  const [pinned, setPinned] = useState(note?.pinned ?? false);
  const save = async () => {
    if (!title.trim()) throw new Error("Give the note a title.");
    await actions.saveNote(note, { title: title.trim(), body: body.trim(), pinned });
  };
  const remove = () => actions.deleteNote(note!.id);
  return (
    <DeskModal title={note ? "Edit note" : "New note"} remove={note ? { question: "Delete this note?", run: remove } : null} onSave={save} onClose={onClose}>
      <label className="field">
        Title
        <input value={title} maxLength={120} onChange={(e) => setTitle(e.target.value)} />
      </label>
      <label className="field">
        Note
        <textarea rows={10} maxLength={5000} value={body} onChange={(e) => setBody(e.target.value)} />
      </label>
      <label className="check">
        <input type="checkbox" checked={pinned} onChange={(e) => setPinned(e.target.checked)} />
        Pin to the top
      </label>
    </DeskModal>
  );
}
