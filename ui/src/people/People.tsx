import { useEffect, useState } from "react";
import { backend, backendMessage } from "../backend";
import { useConnection } from "../connection/connection";
import { useSession } from "../session/context";
import { Icon } from "../widgets/Icon";
import {
  ROLE_FILTERS,
  accentOf,
  canStartLeaderChat,
  cardInitials,
  firstOfSections,
  loadDirectory,
  matchesFilter,
  sections,
  type DirectoryEntry,
  type RoleFilter,
} from "./directory";
import { LEAD_ROLE } from "../session/model";
import { SideMenu } from "../widgets/SideMenu";
import { EmptyState } from "../shell/Placeholder";
import { startLeaderChat } from "../chat/chatApi";
import { PresenceDot } from "../chat/context";
import { GrowMark, useGrowingWindow } from "../shell/Window";

// Cards rendered at first, and added each time the view nears the end.
const PEOPLE_WINDOW = 60;

/**
 * The directory, loaded again whenever `visit` grows (each time People opens)
 * and when the connection returns. The last list stays on screen while the
 * next one loads; a late answer of an earlier load is dropped.
 */
export function useDirectory(visit = 0) {
  const { epoch } = useConnection();
  const [entries, setEntries] = useState<DirectoryEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let alive = true;
    const c = backend();
    if (!c) {
      setError("Could not load users.");
      return;
    }
    loadDirectory(c).then(
      (list) => alive && (setEntries(list), setError(null)),
      (e: unknown) => alive && setError(backendMessage(e, "Could not load users.")),
    );
    return () => {
      alive = false;
    };
  }, [epoch, visit]);
  return { entries, error };
}

export function PeopleRail({ filter, onFilter, entries }: { filter: RoleFilter; onFilter: (f: RoleFilter) => void; entries: DirectoryEntry[] | null }) {
  return (
    <SideMenu
      title="Roles"
      active={filter}
      onChoose={onFilter}
      items={ROLE_FILTERS.map((f) => {
        const n = entries ? entries.filter((e) => matchesFilter(e, f.id)).length : 0;
        return { id: f.id, label: f.label, hint: entries ? (n === 1 ? "1 person" : `${n} people`) : "Loading…" };
      })}
    />
  );
}

function PersonCard({
  entry,
  self,
  viewerId,
  viewerRole,
  onMessage,
  busy,
}: {
  entry: DirectoryEntry;
  self: boolean;
  viewerId: string;
  viewerRole: string;
  onMessage: () => void;
  busy: boolean;
}) {
  const name = entry.displayName || "Unnamed user";
  const details = [...entry.skills, ...entry.languages, ...entry.domains];
  return (
    <article className={`person accent-${accentOf(entry.id)}`}>
      <div className="person__head">
        <span className="person__photo">
          {entry.avatarUrl ? (
            <img src={entry.avatarUrl} alt="" width={44} height={44} />
          ) : (
            <span className="avatar avatar--initials" aria-hidden="true">
              {cardInitials(entry.displayName)}
            </span>
          )}
          <PresenceDot userId={entry.id} />
        </span>
        <div className="person__who">
          <h3>
            {name}
            {self && <span className="tag">You</span>}
          </h3>
          <p className="muted">{entry.status || (self ? "This is you" : "No status yet")}</p>
        </div>
        {canStartLeaderChat({ id: viewerId, role: viewerRole }, entry) && (
          <button type="button" className="icon-btn" aria-label={`Start a chat with ${name}`} title="Start a chat" onClick={onMessage} disabled={busy}>
            <Icon name="message" />
          </button>
        )}
      </div>
      <div className="person__badges">
        {entry.isAdmin && <span className="badge">Admin</span>}
        {entry.role === LEAD_ROLE && <span className="badge badge--lead">Leadership</span>}
      </div>
      <p className="person__details">{details.length ? details.join(", ") : "No skills listed yet."}</p>
    </article>
  );
}

export function People({
  filter,
  entries,
  error,
  onRetry,
  onOpenChat,
}: {
  filter: RoleFilter;
  entries: DirectoryEntry[] | null;
  error: string | null;
  onRetry?: () => void;
  onOpenChat: (conversationId: string) => void;
}) {
  const { session, profile } = useSession();
  const [opening, setOpening] = useState<string | null>(null);
  const [chatError, setChatError] = useState<string | null>(null);
  const viewerRole = profile?.role ?? "";
  const label = ROLE_FILTERS.find((f) => f.id === filter)?.label ?? "People";

  const startChat = async (entry: DirectoryEntry) => {
    if (opening) return;
    const c = backend();
    if (!c) return;
    setOpening(entry.displayName || "this person");
    setChatError(null);
    try {
      onOpenChat(await startLeaderChat(c, entry.id));
    } catch (e) {
      setChatError(backendMessage(e, "Could not start that chat."));
    } finally {
      setOpening(null);
    }
  };

  const card = (entry: DirectoryEntry) => (
    <PersonCard
      key={entry.id}
      entry={entry}
      self={entry.id === session?.userId}
      viewerId={session?.userId ?? ""}
      viewerRole={viewerRole}
      onMessage={() => void startChat(entry)}
      busy={opening !== null}
    />
  );

  const shown = entries?.filter((e) => matchesFilter(e, filter)) ?? [];
  const [limit, grow] = useGrowingWindow(shown.length, PEOPLE_WINDOW);
  return (
    <section className="screen">
      <header className="screen__header">
        <h1>{filter === "all" ? "People" : label}</h1>
      </header>
      <div className="screen__body">
        {opening && (
          <p className="notice" role="status">
            Opening your chat with {opening}…
          </p>
        )}
        {chatError && (
          <p className="form-error" role="alert">
            {chatError}
          </p>
        )}
        {error && (
          <div className="row error-row">
            <p className="form-error" role="alert">
              {error}
            </p>
            {onRetry && (
              <button type="button" className="btn btn--small" onClick={onRetry}>
                Try again
              </button>
            )}
          </div>
        )}
        {entries === null ? (
          error ? null : (
            <div className="spinner" role="status" aria-label="Loading people" />
          )
        ) : shown.length === 0 ? (
          <EmptyState icon="people" text={filter === "all" ? "No registered users yet." : "No one has this role yet."} />
        ) : filter === "all" ? (
          firstOfSections(sections(shown), limit).map(({ section: s, shown: cards }) => (
            <section key={s.filter} className="people-section" aria-label={s.label}>
              <h2>
                {s.label} <span className="muted">{s.entries.length}</span>
              </h2>
              <div className="people-grid">{cards.map(card)}</div>
            </section>
          ))
        ) : (
          <div className="people-grid">{shown.slice(0, limit).map(card)}</div>
        )}
        {limit < shown.length && <GrowMark key={limit} onNear={grow} />}
      </div>
    </section>
  );
}
