// A room: its page beside its chat, or one of them with a switch when the
// view is narrow. The chat is the team chat thread once the user is a member.
import "./rooms.css";
import { lazy, Suspense, useEffect, useRef, useState, type ComponentType, type Dispatch, type ReactNode, type SetStateAction } from "react";
import { backend } from "../backend";
import { PresenceDot, useChatStore, usePresence } from "../chat/context";
import type { Presence } from "../chat/signals";
import { ThreadView } from "../chat/ThreadView";
import { openLink } from "../desktop";
import { Avatar } from "../widgets/Avatar";
import { Icon } from "../widgets/Icon";
import type { Answers } from "./forms";
import { Markdown } from "./Markdown";
import { RoomFormView } from "./RoomFormView";
import { linkHost, loadRoomMembers, submitForm, type MemberCursor, type RoomDetail, type RoomSummary, type Submission } from "./roomsApi";
import { useRoomDetail } from "./useRooms";

/** At this width or less the room shows one pane at a time. */
const NARROW_PX = 760;

/** What a room's custom page is given. */
export interface CustomPageProps {
  me: string;
  room: RoomSummary;
  detail: RoomDetail;
  reload: () => Promise<void>;
  openLink: (url: string) => void;
  presenceOf: (userId: string) => Presence;
  submit: (answers: Answers) => Promise<Submission>;
}

/** Pages that replace the standard layout, by room slug; each is loaded on first use. */
const CUSTOM_PAGES: Record<string, React.LazyExoticComponent<ComponentType<CustomPageProps>>> = {
  "earn-reward-aicredits": lazy(() => import("./EarnPage")),
};

/** Loads the next page of a room's members into its detail; a failure can be tried again. */
function MoreMembers({ roomId, after, onMore }: { roomId: string; after: MemberCursor; onMore: Dispatch<SetStateAction<RoomDetail | null>> }) {
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const more = async () => {
    const client = backend();
    if (!client || busy) return;
    setBusy(true);
    setFailed(false);
    try {
      const page = await loadRoomMembers(client, roomId, after);
      onMore((d) => (d && d.moreMembers === after ? { ...d, members: [...d.members, ...page.members], moreMembers: page.next } : d));
    } catch {
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="row">
      <button type="button" className="btn btn--small" onClick={() => void more()} disabled={busy}>
        {busy ? "Loading…" : "Show more members"}
      </button>
      {failed && (
        <p className="form-error" role="alert">
          Could not load more members.
        </p>
      )}
    </div>
  );
}

export function RoomView({
  room,
  me,
  ownName,
  chatOpen,
  joining,
  error,
  onJoin,
  onLeave,
}: {
  room: RoomSummary;
  me: string;
  ownName: string;
  /** The room's conversation is the open one in team chat. */
  chatOpen: boolean;
  joining: boolean;
  /** The last join or leave failure. */
  error: string | null;
  onJoin: () => void;
  onLeave: () => void;
}) {
  const view = useRef<HTMLDivElement>(null);
  const store = useChatStore();
  const [narrow, setNarrow] = useState(false);
  const [pane, setPane] = useState<"page" | "chat">("page");
  useEffect(() => {
    const el = view.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setNarrow(el.clientWidth <= NARROW_PX));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  // A room opens on its page; so does a room the user just left.
  useEffect(() => setPane("page"), [room.id]);
  useEffect(() => {
    if (!room.joined) setPane("page");
  }, [room.joined]);
  // A member's room shows its chat: its conversation opens with the room
  // (not while a join or leave is under way).
  useEffect(() => {
    if (room.joined && !chatOpen && !joining) store.open(room.id, null, "rooms");
  }, [store, room.id, room.joined, chatOpen, joining]);

  const page = <RoomPage room={room} me={me} joining={joining} error={error} onJoin={onJoin} onLeave={onLeave} />;
  const chat = room.joined ? (
    chatOpen ? (
      <ThreadView me={me} ownName={ownName} />
    ) : (
      <div className="room-locked">
        <div className="spinner" role="status" aria-label="Loading messages" />
      </div>
    )
  ) : (
    <div className="room-locked">
      <span className="empty-state__icon">
        <Icon name="chats" size={26} />
      </span>
      <h2>Room chat</h2>
      <p>Join {room.title} to talk with its members, ask questions and share what you know.</p>
      <button type="button" className="btn btn--primary" disabled={joining} onClick={onJoin}>
        {joining ? "Joining…" : "Join room"}
      </button>
    </div>
  );

  return (
    <div className={`room${narrow ? " room--narrow" : ""}`} ref={view}>
      {narrow && (
        <div className="tabs room__switch" role="group" aria-label={`${room.title} room`}>
          {(["page", "chat"] as const).map((p) => (
            <button key={p} type="button" className={`tab${pane === p ? " is-active" : ""}`} aria-pressed={pane === p} onClick={() => setPane(p)}>
              {p === "page" ? "Page" : "Chat"}
            </button>
          ))}
        </div>
      )}
      {(!narrow || pane === "page") && <div className="room__page">{page}</div>}
      {(!narrow || pane === "chat") && <div className="room__chat">{chat}</div>}
    </div>
  );
}

const UPDATED = new Intl.DateTimeFormat(undefined, { year: "numeric", month: "short", day: "numeric" });

function RoomPage({
  room,
  me,
  joining,
  error,
  onJoin,
  onLeave,
}: {
  room: RoomSummary;
  me: string;
  joining: boolean;
  error: string | null;
  onJoin: () => void;
  onLeave: () => void;
}) {
  const presenceOf = usePresence();
  const { detail, error: loadError, reload, setDetail } = useRoomDetail(me, room.id, room.joined);
  const leaveButton = useRef<HTMLButtonElement>(null);
  const wasJoining = useRef(joining);
  // A join that ends with the keyboard nowhere (its button went) puts it on
  // "Leave"; the room's composer, when it shows, takes it after that.
  useEffect(() => {
    const lost = !document.activeElement || document.activeElement === document.body;
    if (wasJoining.current && !joining && room.joined && lost) leaveButton.current?.focus();
    wasJoining.current = joining;
  }, [joining, room.joined]);
  const Custom = room.slug ? CUSTOM_PAGES[room.slug] : undefined;

  const submit = async (answers: Answers) => {
    const client = backend();
    if (!client) throw new Error("No backend is configured for this build.");
    const stored = await submitForm(client, me, room.id, answers);
    setDetail((d) => (d ? { ...d, submissions: [stored, ...d.submissions] } : d));
    return stored;
  };

  let body: ReactNode;
  if (loadError)
    body = (
      <p className="form-error" role="alert">
        {loadError}
      </p>
    );
  else if (!detail) body = <div className="spinner" role="status" aria-label="Loading the room" />;
  else if (Custom)
    body = (
      <Suspense fallback={<div className="spinner" role="status" aria-label="Loading the room" />}>
        <Custom me={me} room={room} detail={detail} reload={reload} openLink={openLink} presenceOf={presenceOf} submit={submit} />
      </Suspense>
    );
  else
    body = (
      <>
        {detail.page.trim() ? <Markdown source={detail.page} /> : <p className="muted">This room doesn't have a page yet.</p>}
        {detail.page.trim() && detail.pageUpdatedAt && <p className="room__updated muted">Page updated {UPDATED.format(new Date(detail.pageUpdatedAt))}</p>}
        {room.joined ? (
          <>
            {detail.form && <RoomFormView form={detail.form} submissions={detail.submissions} onSubmit={submit} />}
            <section className="room__section" aria-labelledby="room-links">
              <h3 id="room-links">Links</h3>
              {detail.links.length ? (
                <ul className="room-links">
                  {detail.links.map((l) => (
                    <li key={l.id}>
                      <a href={l.url} rel="noreferrer" onClick={(e) => (e.preventDefault(), openLink(l.url))}>
                        <span className="room-links__title">{l.title}</span>
                        <span className="muted">{linkHost(l.url)}</span>
                      </a>
                    </li>
                  ))}
                </ul>
              ) : (
                <p className="muted">No links yet.</p>
              )}
            </section>
            <section className="room__section" aria-labelledby="room-members">
              <h3 id="room-members">
                Members <span className="muted">{detail.memberCount}</span>
              </h3>
              <ul className="room-members">
                {detail.members.map((m) => (
                  <li key={m.id}>
                    <span className="chat-row__photo">
                      <Avatar url={m.avatarUrl} name={m.name} size={28} />
                      <PresenceDot userId={m.id} />
                    </span>
                    <span>
                      {m.name}
                      {m.id === me && " (you)"}
                    </span>
                  </li>
                ))}
              </ul>
              {detail.moreMembers && <MoreMembers roomId={room.id} after={detail.moreMembers} onMore={setDetail} />}
            </section>
          </>
        ) : (
          <p className="notice room__join-note">
            {detail.form
              ? "Join the room to chat with its members, fill in its form and see its links."
              : "Join the room to chat with its members and see its links."}
          </p>
        )}
      </>
    );

  return (
    <section className="room-page" aria-label={`${room.title} page`}>
      <header className="room-page__head">
        <Avatar url={null} name={room.title} size={44} />
        <div className="room-page__who">
          <h1>{room.title}</h1>
          <p className="muted">{room.description}</p>
        </div>
        {room.joined ? (
          <button ref={leaveButton} type="button" className="btn" disabled={joining} onClick={onLeave}>
            Leave
          </button>
        ) : (
          <button type="button" className="btn btn--primary" disabled={joining} onClick={onJoin}>
            {joining ? "Joining…" : "Join room"}
          </button>
        )}
      </header>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="room-page__body">{body}</div>
    </section>
  );
}
