// The Rooms rail: joined rooms as chat rows with their preview, quiet mark
// and unread count; the others with their description and "Join".
import "./rooms.css";
import { LoadingRows } from "../widgets/LoadingRows";
import { badgeCount } from "../session/model";
import { Avatar } from "../widgets/Avatar";
import { useRef } from "react";
import { useChat, useUnread } from "../chat/context";
import { useRoving } from "../chat/roving";
import type { RoomSummary } from "./roomsApi";

export function RoomsRail({
  rooms,
  loading,
  selectedId,
  joiningId,
  onChoose,
  onJoin,
}: {
  rooms: RoomSummary[];
  loading: boolean;
  selectedId: string | null;
  /** The room being joined, if any. */
  joiningId: string | null;
  onChoose: (room: RoomSummary) => void;
  onJoin: (room: RoomSummary) => void;
}) {
  const { conversations } = useChat();
  const { counts, quiet } = useUnread();
  const list = useRef<HTMLUListElement>(null);
  // One Tab stop; a row's "Join" is reached with the right arrow (and the room's page has one too).
  const roving = useRoving(list, { items: "li > .chat-row", groupOf: (row) => row.parentElement ?? row });
  return (
    <div className="rooms-rail">
      <h2 className="chats-rail__title">Rooms</h2>
      {loading && rooms.length === 0 ? (
        <LoadingRows />
      ) : rooms.length === 0 ? (
        <p className="rail__empty muted">Topic rooms appear after the rooms SQL script is run.</p>
      ) : (
        <ul className="chat-list" aria-label="Rooms" ref={list} onKeyDown={roving.onKeyDown} onFocus={roving.onFocus}>
          {rooms.map((room) => {
            const conversation = room.joined ? conversations.find((c) => c.id === room.id) : undefined;
            const unread = counts[room.id] ?? 0;
            const active = room.id === selectedId;
            return (
              <li key={room.id} className="room-row">
                <button
                  type="button"
                  className={`chat-row${active ? " is-active" : ""}`}
                  aria-current={active ? "true" : undefined}
                  onClick={() => onChoose(room)}>
                  <span className="chat-row__photo">
                    <Avatar url={null} name={room.title} size={36} />
                  </span>
                  <span className="chat-row__text">
                    <span className="chat-row__title">{room.title}</span>
                    <span className="chat-row__preview">{conversation?.preview || room.description}</span>
                  </span>
                  {conversation && quiet.has(room.id) && <span className="chat-row__quiet muted">Notifications off</span>}
                  {conversation && unread > 0 && (
                    <span className="count" aria-label={`${unread} unread`}>
                      {badgeCount(unread)}
                    </span>
                  )}
                </button>
                {!conversation && !room.joined && (
                  <button
                    type="button"
                    className="btn btn--small room-row__join"
                    disabled={joiningId !== null}
                    aria-label={`Join ${room.title}`}
                    onClick={() => onJoin(room)}>
                    Join
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
