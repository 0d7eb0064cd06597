// An event's side panel: its facts and its attachments.
import { useEffect, useState } from "react";
import { backend } from "../backend";
import { openLink } from "../desktop";
import { ImageViewer } from "../frame/ImageViewer";
import { formatSize } from "../chat/messages";
import { Avatar } from "../widgets/Avatar";
import { Icon } from "../widgets/Icon";
import { localZone, shortZoneName } from "../time/zones";
import { downloadLink, fileLinks } from "./deskApi";
import { alarmLabel, shownOccurrence, type DeskEvent, type EventFile, type Tag } from "./events";
import { setFor } from "./Schedule";

const LONG_DAY = new Intl.DateTimeFormat(undefined, { weekday: "long", month: "long", day: "numeric" });
const TIME = new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit" });
const isImage = (f: EventFile) => f.type.startsWith("image/") && f.type !== "image/svg+xml";

export function EventDrawer({
  event: e,
  tags,
  admin,
  now,
  nameOf,
  avatarOf,
  onEdit,
  onClose,
}: {
  event: DeskEvent;
  tags: Tag[];
  admin: boolean;
  now: number;
  nameOf: (userId: string | null) => string;
  avatarOf: (userId: string) => string | null;
  onEdit: () => void;
  /** Null while a form above the drawer owns Escape. */
  onClose: (() => void) | null;
}) {
  const [links, setLinks] = useState<Map<string, string>>(new Map());
  const [viewing, setViewing] = useState<EventFile | null>(null);
  const [error, setError] = useState<string | null>(null);
  const fileKey = e.files.map((f) => f.path).join("\n");
  useEffect(() => {
    let alive = true;
    const client = backend();
    if (client)
      void fileLinks(client, e.files.filter(isImage)).then(
        (l) => alive && setLinks(l),
        () => undefined,
      );
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `fileKey` stands for the event's files
  }, [fileKey]);
  useEffect(() => {
    if (!onClose || viewing) return;
    const onKey = (k: KeyboardEvent) => k.key === "Escape" && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose, viewing]);

  const save = async (f: EventFile) => {
    setError(null);
    try {
      openLink(await downloadLink(backend()!, f));
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : "Could not save the file.");
    }
  };

  const o = shownOccurrence(e, now);
  const local = localZone();
  const setForText = o ? setFor(o) : null;
  const eventTags = e.tagIds.map((id) => tags.find((t) => t.id === id)).filter((t): t is Tag => !!t);
  return (
    <div className="drawer-backdrop" data-overlay="" role="presentation" onMouseDown={(m) => m.target === m.currentTarget && onClose?.()}>
      <aside className="drawer" role="dialog" aria-modal="true" aria-label="Event details">
        <div className="drawer__bar">
          <h2>
            {e.title}
            {e.locked && (
              <span className="event-card__lock" title="Locked by an admin" role="img" aria-label="Locked by an admin">
                <Icon name="lock" size={15} />
              </span>
            )}
          </h2>
          {(!e.locked || admin) && (
            <button type="button" className="btn btn--small" onClick={onEdit}>
              Edit event
            </button>
          )}
          <button type="button" className="btn btn--small btn--ghost" onClick={() => onClose?.()}>
            Close
          </button>
        </div>
        <dl className="drawer__facts">
          <div>
            <dt>Date</dt>
            <dd>{e.repeat === "daily" ? "Every day" : o ? LONG_DAY.format(o.start) : "—"}</dd>
          </div>
          <div>
            <dt>Time</dt>
            <dd>{o ? `${TIME.format(o.start)} – ${TIME.format(o.end)} ${shortZoneName(local, o.start)}` : "—"}</dd>
          </div>
          <div>
            <dt>Time zone</dt>
            <dd>
              {e.timeZone}
              {setForText && <span className="muted"> · {setForText}</span>}
            </dd>
          </div>
          <div>
            <dt>Location</dt>
            <dd className="drawer__text">{e.location || "None"}</dd>
          </div>
          <div>
            <dt>Alarm</dt>
            <dd>{e.alarmMinutes ? `${alarmLabel(e.alarmMinutes)} before` : "None"}</dd>
          </div>
          <div>
            <dt>Tags</dt>
            <dd>{eventTags.length ? eventTags.map((t) => t.name).join(", ") : "None"}</dd>
          </div>
          <div>
            <dt>Created by</dt>
            <dd>{nameOf(e.createdBy)}</dd>
          </div>
          <div>
            <dt>Participants</dt>
            <dd className="desk-avatars">
              {e.participantIds.length
                ? e.participantIds.map((id) => (
                    <span key={id} title={nameOf(id)}>
                      <Avatar url={avatarOf(id)} name={nameOf(id)} size={24} />
                    </span>
                  ))
                : "No one yet"}
            </dd>
          </div>
          {admin && (
            <div>
              <dt>Who can see it</dt>
              <dd>{e.visibility === "participants" ? "Participants and the creator" : "All leaders"}</dd>
            </div>
          )}
          <div>
            <dt>Notes</dt>
            <dd className="drawer__text">{e.notes || "No notes."}</dd>
          </div>
        </dl>
        {e.files.length > 0 && (
          <section className="drawer__panel" aria-labelledby="event-files">
            <h3 id="event-files" className="drawer__heading">
              Attachments
            </h3>
            <div className="event-thumbs">
              {e.files
                .filter((f) => isImage(f) && links.has(f.path))
                .map((f) => (
                  <button key={f.id} type="button" className="event-thumb" title={`${f.name} · ${formatSize(f.size)}`} onClick={() => setViewing(f)}>
                    <img src={links.get(f.path)} alt={f.name} />
                  </button>
                ))}
            </div>
            <ul className="event-files">
              {e.files
                .filter((f) => !(isImage(f) && links.has(f.path)))
                .map((f) => (
                  <li key={f.id}>
                    <span className="event-files__name">{f.name}</span>
                    <span className="muted">{formatSize(f.size)}</span>
                    <button type="button" className="btn btn--small" onClick={() => void save(f)}>
                      Save
                    </button>
                  </li>
                ))}
            </ul>
            {error && (
              <p className="form-error" role="alert">
                {error}
              </p>
            )}
          </section>
        )}
      </aside>
      {viewing && links.get(viewing.path) && (
        <ImageViewer src={links.get(viewing.path)!} name={viewing.name} onClose={() => setViewing(null)} onSave={() => save(viewing)} />
      )}
    </div>
  );
}
