// The local chats in the side rail: Broadcast, the room of everyone on this
// network, then the people connected now and those with a chat here.
import "../chat/chat.css";
import "./localchat.css";
import { accentOf } from "../people/directory";
import { badgeCount } from "../session/model";
import { Avatar } from "../widgets/Avatar";
import { Icon } from "../widgets/Icon";
import { useRef } from "react";
import { useRoving } from "../chat/roving";
import { GrowMark, useGrowingWindow } from "../shell/Window";
import { quietId, useLocalChat, useLocalChatView, useLocalQuiet } from "./context";
import { PRESENCE_TEXT, ROOM, peopleRows, presenceOf, roomPeopleLine } from "./rules";

/** How many people the rail renders at first, and adds each time the view nears the list's end. */
const RAIL_WINDOW = 40;

export function LocalChatList({ onOpen }: { onOpen?: (chat: string) => void }) {
  const chat = useLocalChat();
  const view = useLocalChatView();
  const { quiet } = useLocalQuiet();
  const rows = view && chat ? peopleRows(view.peers, view.chats, chat.state.me) : [];
  const [windowed, grow] = useGrowingWindow(rows.length, RAIL_WINDOW);
  const lists = useRef<HTMLDivElement>(null);
  // Broadcast and the people are one Tab stop, with the arrow keys between them.
  const roving = useRoving(lists, { items: "li > .chat-row" });
  if (!chat || !view) return null;
  const others = view.peers.length;
  const selectedAt = rows.indexOf(view.selected);
  const shown = Math.max(windowed, selectedAt + 1);
  const open = (id: string) => {
    chat.state.select(id);
    onOpen?.(id);
  };
  const marks = (id: string) => {
    const unread = view.unread[id] ?? 0;
    return (
      <>
        {quiet.has(quietId(id)) && <span className="chat-row__quiet muted">Notifications off</span>}
        {unread > 0 && (
          <span className="count" aria-label={`${unread} unread`}>
            {badgeCount(unread)}
          </span>
        )}
      </>
    );
  };
  const room = view.chats.find((c) => c.chat === ROOM);

  return (
    <div className="local-rail" ref={lists} onKeyDown={roving.onKeyDown} onFocus={roving.onFocus}>
      <div className="local-rail__head">
        <h2 className="chats-rail__title">Local network</h2>
        <p className="local-rail__note muted">Works without internet, with people on this office network.</p>
      </div>
      <ul className="chat-list" aria-label="Local chats">
        <li>
          <button
            type="button"
            className={`chat-row${view.selected === ROOM ? " is-active" : ""}`}
            aria-current={view.selected === ROOM ? "true" : undefined}
            onClick={() => open(ROOM)}>
            <span className="chat-row__photo">
              <span className="local-rail__icon">
                <Icon name="local" />
              </span>
            </span>
            <span className="chat-row__text">
              <span className="chat-row__title">Broadcast</span>
              <span className="chat-row__preview">{room?.lastBody || roomPeopleLine(others)}</span>
            </span>
            <span
              className="local-rail__members"
              title={`${others + 1} on this network, including you`}
              aria-label={`${others + 1} on this network, including you`}>
              <Icon name="people" size={13} />
              {others + 1}
            </span>
            {marks(ROOM)}
          </button>
        </li>
      </ul>
      {rows.length > 0 && (
        <>
          <h3 className="rail__title">People</h3>
          <ul className="chat-list" aria-label="People on this network">
            {rows.slice(0, shown).map((id) => {
              const presence = presenceOf(id, view.peers);
              const name = chat.state.nameOf(id);
              const last = view.chats.find((c) => c.chat === id)?.lastBody;
              return (
                <li key={id}>
                  <button
                    type="button"
                    className={`chat-row${view.selected === id ? " is-active" : ""}`}
                    aria-current={view.selected === id ? "true" : undefined}
                    onClick={() => open(id)}>
                    <span className="chat-row__photo">
                      <Avatar url={view.avatars[id] ?? null} name={name} size={36} accent={accentOf(id)} />
                      <span className={`dot dot--${presence}`} role="img" aria-label={PRESENCE_TEXT[presence]} title={PRESENCE_TEXT[presence]} />
                    </span>
                    <span className="chat-row__text">
                      <span className="chat-row__title">{name}</span>
                      <span className="chat-row__preview">{last || "On this network"}</span>
                    </span>
                    {marks(id)}
                  </button>
                </li>
              );
            })}
            {shown < rows.length && (
              <li key={`more-${shown}`}>
                <GrowMark onNear={grow} />
              </li>
            )}
          </ul>
        </>
      )}
    </div>
  );
}
