// The open conversation: its header, search, messages and composer.
import { Fragment, useEffect, useLayoutEffect, useRef, useState } from "react";
import { accentOf } from "../people/directory";
import { Avatar } from "../shell/Avatar";
import { Icon } from "../shell/Icon";
import { useChat, useChatStore } from "./context";
import type { ConversationSummary } from "./conversations";
import { dayKey, dayLabel, messageTime } from "./format";
import { markMentions } from "./mentions";
import { formatSize, isInlineImage, matchesSearch, sameMinute, type ChatMessage } from "./messages";
import { Composer } from "./Composer";

export type Presence = "online" | "idle" | "offline";
const PRESENCE_LABEL: Record<Presence, string> = { online: "Online", idle: "Idle", offline: "Offline" };

/** How close to the end the view counts as being at the end. */
const AT_END_PX = 80;

export function ThreadView({ me, ownName, presenceOf, readMark }: {
  me: string;
  ownName: string;
  /** The presence of a user, where it is known. */
  presenceOf?: (userId: string) => Presence;
  /** "Read" or "Sent" for an own stored message. */
  readMark?: (m: ChatMessage) => "Read" | "Sent";
}) {
  const store = useChatStore();
  const { conversations, openId, threadStatus, messages, threadError, mentionNames } = useChat();
  const [search, setSearch] = useState("");
  const conversation = conversations.find((c) => c.id === openId) ?? null;

  useEffect(() => setSearch(""), [openId]);

  if (!openId) {
    return (
      <section className="thread" aria-label="Messages">
        <ThreadHeader conversation={null} search={null} onSearch={setSearch} />
        <div className="empty-state thread__none">
          <span className="empty-state__icon"><Icon name="chats" size={26} /></span>
          <h2>No conversation selected</h2>
          <p>Start a direct chat or a group, or pick one from the list.</p>
        </div>
      </section>
    );
  }

  const shown = messages.filter((m) => matchesSearch(m, search));
  return (
    <section className="thread" aria-label="Messages">
      <ThreadHeader conversation={conversation} presenceOf={presenceOf} search={search} onSearch={setSearch} />
      <MessageList
        key={openId}
        messages={shown}
        loading={threadStatus === "loading"}
        searching={search.trim() !== ""}
        grouped={conversation?.kind !== "direct"}
        me={me}
        names={[...mentionNames, ownName]}
        ownName={ownName}
        readMark={readMark}
      />
      {threadError && <p className="form-error thread__error" role="alert">{threadError}</p>}
      <Composer
        conversationId={openId}
        names={mentionNames}
        draft={store.draft(openId)}
        onDraft={(text) => store.setDraft(openId, text)}
        onSend={(text) => store.send(text)}
      />
    </section>
  );
}

function ThreadHeader({ conversation, presenceOf, search, onSearch }: {
  conversation: ConversationSummary | null;
  presenceOf?: ((userId: string) => Presence) | undefined;
  /** Null when no conversation is open, and so nothing to search. */
  search: string | null;
  onSearch: (text: string) => void;
}) {
  const title = conversation?.title ?? "Messages";
  let detail = "";
  let presence: Presence | null = null;
  if (conversation?.kind === "direct") {
    if (!conversation.otherUserId) detail = "Account deleted";
    else {
      presence = presenceOf?.(conversation.otherUserId) ?? "offline";
      detail = PRESENCE_LABEL[presence];
    }
  } else if (conversation) {
    detail = conversation.memberCount === 1 ? "1 person" : `${conversation.memberCount} people`;
  }
  return (
    <header className="thread__header">
      <span className="thread__photo">
        {conversation ? <Avatar url={conversation.avatarUrl} name={title} size={40} /> : <span className="thread__icon"><Icon name="chats" /></span>}
        {presence && <span className={`dot dot--${presence}`} role="img" aria-label={PRESENCE_LABEL[presence]} />}
      </span>
      <div className="thread__who">
        <h1>{title}</h1>
        {detail && <p className="muted">{detail}</p>}
      </div>
      {search !== null && (
        <input className="input thread__search" type="search" placeholder="Search this chat" aria-label="Search this chat" value={search}
          onChange={(e) => onSearch(e.target.value)} />
      )}
    </header>
  );
}

function MessageList({ messages, loading, searching, grouped, me, names, ownName, readMark }: {
  messages: ChatMessage[];
  loading: boolean;
  searching: boolean;
  grouped: boolean;
  me: string;
  names: string[];
  ownName: string;
  readMark?: ((m: ChatMessage) => "Read" | "Sent") | undefined;
}) {
  const view = useRef<HTMLDivElement>(null);
  const atEnd = useRef(true);

  // New content scrolls to the end; images that load while the view is at
  // its end keep it there.
  useLayoutEffect(() => {
    const el = view.current;
    if (el) el.scrollTop = el.scrollHeight;
    atEnd.current = true;
  }, [messages, loading]);

  const onScroll = () => {
    const el = view.current;
    if (el) atEnd.current = el.scrollHeight - el.scrollTop - el.clientHeight <= AT_END_PX;
  };
  const onImage = () => {
    const el = view.current;
    if (el && atEnd.current) el.scrollTop = el.scrollHeight;
  };


  if (loading) {
    return (
      <div className="thread__messages" ref={view}>
        <div className="spinner" role="status" aria-label="Loading messages" />
      </div>
    );
  }
  if (messages.length === 0) {
    return (
      <div className="thread__messages" ref={view}>
        <p className="empty">{searching ? "No messages match that search." : "No messages yet. Say hello."}</p>
      </div>
    );
  }
  return (
    <div className="thread__messages" ref={view} onScroll={onScroll} role="log" aria-label="Conversation">
      {messages.map((m, i) => {
        const previous = messages[i - 1];
        const sameRun = !!previous && previous.senderId === m.senderId && sameMinute(previous.createdAt, m.createdAt);
        const mine = m.senderId === me;
        const newDay = !previous || dayKey(previous.createdAt) !== dayKey(m.createdAt);
        return (
          <Fragment key={m.id}>
            {newDay && <p className="thread__day" role="separator">{dayLabel(m.createdAt)}</p>}
            <Bubble message={m} mine={mine} showTime={!sameRun} showAvatar={grouped && !mine} names={names} ownName={ownName}
              state={mine ? (m.pending ? "Sending" : (readMark?.(m) ?? "Sent")) : null} onImage={onImage} />
          </Fragment>
        );
      })}
    </div>
  );
}

function Bubble({ message: m, mine, showTime, showAvatar, names, ownName, state, onImage }: {
  message: ChatMessage;
  mine: boolean;
  showTime: boolean;
  showAvatar: boolean;
  names: string[];
  ownName: string;
  state: "Sending" | "Read" | "Sent" | null;
  onImage: () => void;
}) {
  return (
    <div className={`message${mine ? " message--mine" : ""}${m.pending ? " message--pending" : ""}`} data-message-id={m.id}>
      {showAvatar && (
        <span className={`message__avatar accent-${m.senderId ? accentOf(m.senderId) : "neutral"}`} title={m.senderName}>
          <Avatar url={m.senderAvatarUrl} name={m.senderName} size={28} accent={m.senderId ? accentOf(m.senderId) : "neutral"} />
        </span>
      )}
      <div className="message__bubble">
        {showAvatar && <span className="message__sender">{m.senderName}</span>}
        {m.attachmentUrl && isInlineImage(m.attachmentMime) && (
          <img className="message__image" src={m.attachmentUrl} alt={m.attachmentName ?? "Image"} onLoad={onImage} />
        )}
        {m.attachmentUrl && !isInlineImage(m.attachmentMime) && (
          <a className="message__file" href={m.attachmentUrl} download={m.attachmentName ?? undefined} target="_blank" rel="noreferrer">
            {m.attachmentName || "File"}
            {m.attachmentSize !== null && ` (${formatSize(m.attachmentSize)})`}
          </a>
        )}
        {m.deleted ? (
          <p className="message__body message__body--deleted">Message deleted</p>
        ) : (
          m.body && (
            <p className="message__body">
              {markMentions(m.body, names, ownName).map((piece, i) =>
                piece.mention ? <mark key={i} className={`mention mention--${piece.mention}`}>{piece.text}</mark> : <Fragment key={i}>{piece.text}</Fragment>,
              )}
            </p>
          )
        )}
        {(showTime || state) && (
          <span className="message__meta">
            {showTime && <time dateTime={m.createdAt}>{messageTime(m.createdAt)}</time>}
            {state && <span className="message__state">{state}</span>}
          </span>
        )}
      </div>
    </div>
  );
}
