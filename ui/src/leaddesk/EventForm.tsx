// The form of a new or edited event, with its files, in the desk's modal form.
import { useEffect, useMemo, useRef, useState, type ClipboardEvent, type DragEvent } from "react";
import { backend } from "../backend";
import { formatSize } from "../chat/messages";
import { ImageViewer } from "../frame/ImageViewer";
import type { DirectoryEntry } from "../people/directory";
import { dayIn } from "../time/days";
import { localZone, shortZoneName, wallClock, zoneChoices } from "../time/zones";
import { Icon } from "../widgets/Icon";
import { DeskModal } from "./DeskModal";
import { fileLinks } from "./deskApi";
import type { DeskActions } from "./deskStore";
import { alarmChoices, alarmLabel, checkEvent, fitFiles, MAX_FILES, MAX_TAGS, type DeskEvent, type EventFile, type Tag } from "./events";
import { PeoplePicker } from "./PeoplePicker";

const pad = (n: number) => String(n).padStart(2, "0");

/** The date and time of an instant as the form shows them in `zone`. */
function formTime(instant: number, zone: string): { date: string; time: string } {
  const w = wallClock(instant, zone);
  return { date: `${w.year}-${pad(w.month)}-${pad(w.day)}`, time: `${pad(w.hour)}:${pad(w.minute)}` };
}

export function EventForm({
  event,
  me,
  tags,
  leads,
  nameOf,
  actions,
  onClose,
}: {
  event: DeskEvent | null;
  me: string;
  tags: Tag[];
  leads: DirectoryEntry[];
  nameOf: (userId: string | null) => string;
  actions: Pick<DeskActions, "saveEvent" | "deleteEvent" | "attachFile" | "detachFiles">;
  onClose: () => void;
}) {
  const repeat = event?.repeat ?? "none";
  const [zone, setZone] = useState(event?.timeZone ?? localZone());
  const initial = useMemo(() => {
    if (event?.repeat === "daily") return { date: dayIn(Date.now(), zone), start: event.startTime ?? "09:00", end: event.endTime ?? "10:00" };
    if (event?.startsAt && event.endsAt) {
      const s = formTime(Date.parse(event.startsAt), event.timeZone);
      return { date: s.date, start: s.time, end: formTime(Date.parse(event.endsAt), event.timeZone).time };
    }
    return { date: dayIn(Date.now(), localZone()), start: "09:00", end: "10:00" };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the form starts from the event it opened with
  }, [event?.id]);
  const [title, setTitle] = useState(event?.title ?? "");
  const [notes, setNotes] = useState(event?.notes ?? "");
  const [location, setLocation] = useState(event?.location ?? "");
  const [tagIds, setTagIds] = useState<string[]>(event?.tagIds ?? []);
  const [date, setDate] = useState(initial.date);
  const [start, setStart] = useState(initial.start);
  const [end, setEnd] = useState(initial.end);
  const [alarm, setAlarm] = useState<number | null>(event?.alarmMinutes ?? null);
  const [visibility, setVisibility] = useState(event?.visibility ?? "leaders");
  const [participants, setParticipants] = useState<string[]>(event?.participantIds ?? []);
  const [kept, setKept] = useState<EventFile[]>(event?.files ?? []);
  const [pending, setPending] = useState<File[]>([]);
  // A save that stored the event but failed later updates it the next time.
  const savedId = useRef<string | null>(event?.id ?? null);
  const now = Date.now();
  const local = localZone();

  const save = async () => {
    const values = checkEvent(
      {
        title,
        notes,
        location,
        repeat,
        timeZone: zone,
        date,
        startTime: start,
        endTime: end,
        participantIds: participants,
        visibility,
        tagIds,
        alarmMinutes: alarm,
      },
      tags,
    );
    if ("error" in values) throw new Error(values.error);
    // Each step's rows show as it ends; a failed file step leaves the event saved with the files stored so far.
    savedId.current = await actions.saveEvent(savedId.current, values);
    await actions.detachFiles((event?.files ?? []).filter((f) => !kept.some((k) => k.id === f.id)));
    for (const file of pending) {
      await actions.attachFile(savedId.current, file);
      setPending((p) => p.filter((x) => x !== file));
    }
  };
  const remove = () => actions.deleteEvent(event!);

  return (
    <DeskModal
      title={event ? "Edit event" : "New event"}
      remove={event ? { question: "Delete this event?", run: remove } : null}
      onSave={save}
      onClose={onClose}>
      <label className="field">
        Event name
        <input value={title} maxLength={120} onChange={(e) => setTitle(e.target.value)} />
        <span className="field__help muted">
          Created by {event ? (event.createdBy === me ? "you" : nameOf(event.createdBy)) : "you"}
          {repeat === "daily" && " · Repeats every day. Admins can change the repeat."}
        </span>
      </label>
      <label className="field">
        Notes
        <textarea rows={3} maxLength={2000} value={notes} onChange={(e) => setNotes(e.target.value)} />
      </label>
      <label className="field">
        Location or link
        <input value={location} maxLength={120} onChange={(e) => setLocation(e.target.value)} />
      </label>
      {tags.length > 0 && (
        <div className="field">
          <span>Tags</span>
          <div className="chips">
            {tags.map((t) => {
              const on = tagIds.includes(t.id);
              const full = !on && tagIds.length >= MAX_TAGS;
              return (
                <button
                  key={t.id}
                  type="button"
                  className={`tag-filter tag-filter--${t.color}${on ? " is-active" : ""}`}
                  aria-pressed={on}
                  disabled={full}
                  title={full ? "An event can have up to 10 tags" : undefined}
                  onClick={() => setTagIds((ids) => (on ? ids.filter((x) => x !== t.id) : [...ids, t.id]))}>
                  {t.name}
                </button>
              );
            })}
          </div>
        </div>
      )}
      <div className="desk-form__row desk-form__row--times">
        {repeat !== "daily" && (
          <label className="field">
            Date
            <input type="date" value={date} onChange={(e) => setDate(e.target.value)} />
          </label>
        )}
        <label className="field">
          Starts
          <input type="time" value={start} onChange={(e) => setStart(e.target.value)} />
        </label>
        <label className="field">
          Ends
          <input type="time" value={end} onChange={(e) => setEnd(e.target.value)} />
        </label>
      </div>
      <div className="desk-form__row">
        <label className="field">
          Time zone
          <select value={zone} onChange={(e) => setZone(e.target.value)}>
            {zoneChoices(zone).map((z) => (
              <option key={z} value={z}>
                {z} ({shortZoneName(z, now)}){z === local ? " · yours" : ""}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          Alarm
          <select value={alarm ?? ""} onChange={(e) => setAlarm(e.target.value ? Number(e.target.value) : null)}>
            <option value="">No alarm</option>
            {alarmChoices(event?.alarmMinutes ?? null).map((m) => (
              <option key={m} value={m}>
                {alarmLabel(m)} before
              </option>
            ))}
          </select>
          <span className="field__help muted">Participants get a notification then, and a countdown until it starts while Tallowin is open.</span>
        </label>
      </div>
      <div className="field">
        <span id="event-visibility">Who can see it</span>
        <div className="tabs" role="group" aria-labelledby="event-visibility">
          <button
            type="button"
            className={`tab${visibility === "leaders" ? " is-active" : ""}`}
            aria-pressed={visibility === "leaders"}
            onClick={() => setVisibility("leaders")}>
            All leaders
          </button>
          <button
            type="button"
            className={`tab${visibility === "participants" ? " is-active" : ""}`}
            aria-pressed={visibility === "participants"}
            title="Only the participants and the creator"
            onClick={() => setVisibility("participants")}>
            Participants only
          </button>
        </div>
      </div>
      <PeoplePicker
        label="Participants"
        addLabel="Add participant"
        chosen={participants}
        onChange={setParticipants}
        leads={leads}
        me={me}
        nameOf={(id) => nameOf(id)}
      />
      <FileEditor kept={kept} pending={pending} onKept={setKept} onPending={setPending} />
    </DeskModal>
  );
}

function FileEditor({
  kept,
  pending,
  onKept,
  onPending,
}: {
  kept: EventFile[];
  pending: File[];
  onKept: (files: EventFile[]) => void;
  onPending: (files: File[]) => void;
}) {
  const [message, setMessage] = useState<string | null>(null);
  const [over, setOver] = useState(false);
  const [links, setLinks] = useState<Map<string, string>>(new Map());
  const [viewing, setViewing] = useState<{ src: string; name: string } | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const room = MAX_FILES - kept.length - pending.length;
  const local = useMemo(
    () => new Map(pending.map((f) => [f, f.type.startsWith("image/") && f.type !== "image/svg+xml" ? URL.createObjectURL(f) : null])),
    [pending],
  );
  useEffect(() => () => local.forEach((url) => url && URL.revokeObjectURL(url)), [local]);
  useEffect(() => {
    const client = backend();
    const images = kept.filter((f) => f.type.startsWith("image/") && f.type !== "image/svg+xml");
    if (client) void fileLinks(client, images).then(setLinks, () => undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- links are fetched once per set of kept files
  }, [kept.map((f) => f.id).join()]);

  const offer = (files: File[]) => {
    if (files.length === 0) return;
    const { take, message: said } = fitFiles(files, room);
    setMessage(said);
    if (take.length) onPending([...pending, ...take]);
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setOver(false);
    offer([...e.dataTransfer.files]);
  };
  const onPaste = (e: ClipboardEvent) => {
    const files = [...e.clipboardData.files];
    if (files.length) {
      e.preventDefault();
      offer(files);
    }
  };

  return (
    <div
      className={`field file-editor${over ? " is-over" : ""}`}
      onDragOver={(e) => (e.preventDefault(), setOver(true))}
      onDragLeave={() => setOver(false)}
      onDrop={onDrop}
      onPaste={onPaste}>
      <div className="file-editor__head">
        <span>Attachments</span>
        <button type="button" className="btn btn--small" disabled={room <= 0} onClick={() => picker.current?.click()}>
          Add files
        </button>
        <input ref={picker} type="file" multiple hidden onChange={(e) => (offer([...(e.target.files ?? [])]), (e.target.value = ""))} />
      </div>
      {message && (
        <p className="form-error" role="alert">
          {message}
        </p>
      )}
      {kept.length + pending.length === 0 ? (
        <p className="muted file-editor__empty" tabIndex={0}>
          Drop files here or paste an image. Up to 25 MB each.
        </p>
      ) : (
        <ul className="event-files">
          {kept.map((f) => (
            <FileRow
              key={f.id}
              name={f.name}
              size={f.size}
              preview={links.get(f.path) ?? null}
              onView={setViewing}
              onRemove={() => onKept(kept.filter((k) => k !== f))}
            />
          ))}
          {pending.map((f, i) => (
            <FileRow
              key={`new-${i}`}
              name={f.name || "Pasted image"}
              size={f.size}
              preview={local.get(f) ?? null}
              onView={setViewing}
              onRemove={() => onPending(pending.filter((p) => p !== f))}
            />
          ))}
        </ul>
      )}
      {viewing && <ImageViewer src={viewing.src} name={viewing.name} onClose={() => setViewing(null)} />}
    </div>
  );
}

function FileRow({
  name,
  size,
  preview,
  onView,
  onRemove,
}: {
  name: string;
  size: number;
  preview: string | null;
  onView: (image: { src: string; name: string }) => void;
  onRemove: () => void;
}) {
  return (
    <li>
      {preview ? (
        <button type="button" className="event-thumb event-thumb--small" title="View larger" onClick={() => onView({ src: preview, name })}>
          <img src={preview} alt={name} />
        </button>
      ) : (
        <span className="file-editor__icon">
          <Icon name="file" size={20} />
        </span>
      )}
      <span className="event-files__name">{name}</span>
      <span className="muted">{formatSize(size)}</span>
      <button type="button" className="btn btn--small btn--ghost" title="Remove" aria-label={`Remove ${name}`} onClick={onRemove}>
        ×
      </button>
    </li>
  );
}
