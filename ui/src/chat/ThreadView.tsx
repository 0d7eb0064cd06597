// The open conversation: its header and chat menu, search, messages with
// their read marks and actions, the typing line, selection mode and the
// composer.
import { SelectionBar } from "./SelectionBar";
import { Fragment, memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { accentOf } from "../people/directory";
import { Avatar } from "../widgets/Avatar";
import { ConfirmDialog, type ConfirmAction } from "../shell/Dialogs";
import { Icon } from "../widgets/Icon";
import { Menu, type MenuEntry } from "../shell/Menu";
import { GrowMark } from "../shell/Window";
import { ChatError } from "./chatApi";
import { useBlocks, useChat, useChatStore, useLive, usePresenceOf, useUnread } from "./context";
import type { ConversationSummary } from "./conversations";
import { dayKey, dayLabel, messageTime } from "./format";
import { MentionText } from "./MentionText";
import { formatSize, isInlineImage, matchesSearch, sameMinute, type ChatMessage } from "./messages";
import { Composer } from "./Composer";
import { ReportBox } from "./ReportBox";
import { deleteChoice, sendNotice } from "./safety";
import { isRead, PRESENCE_LABEL, type Presence } from "./signals";
import { TypingLine } from "./TypingLine";
import { markWhenPainted, THREAD_PAINTED_MARK } from "./store";
import { useConversationSignals } from "./useConversationSignals";
import { useLogWindow, useReadingPosition, type LogMessage } from "./readingPosition";
import { useRoving } from "./roving";

/** How long a message brought into view stays marked. */
const HIGHLIGHT_MS = 1200;
/** How many messages the thread renders at first, and adds each time the view nears its top. */
const THREAD_WINDOW = 60;

type Dialog = { title: string; text: string; actions: ConfirmAction[] };

export function ThreadView({ me, ownName }: { me: string; ownName: string }) {
  const store = useChatStore();
  const live = useLive();
  const { conversations, openId, threadStatus, messages, threadError, mentionNames, sendState, highlight, focusRequest } = useChat();
  const blocks = useBlocks();
  const { quiet } = useUnread();
  const [search, setSearch] = useState("");
  const [selecting, setSelecting] = useState<Set<string> | null>(null);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [reporting, setReporting] = useState<ChatMessage | null>(null);
  const [reported, setReported] = useState<ReadonlySet<string>>(new Set());
  const [actionError, setActionError] = useState<string | null>(null);
  // The composer takes the focus when asked (a chat just started or joined, the report box closed).
  const [composerFocus, setComposerFocus] = useState(0);
  const conversation = conversations.find((c) => c.id === openId) ?? null;
  const names = useMemo(() => [...mentionNames, ownName], [mentionNames, ownName]);
  const { signals, state: signalState } = useConversationSignals(openId, { userId: me, displayName: ownName });
  const partner = conversation?.kind === "direct" ? conversation.otherUserId : null;
  const partnerBlocked = partner !== null && blocks.people.some((p) => p.userId === partner);
  const partnerPresence = usePresenceOf(partner && !partnerBlocked ? partner : null);

  useEffect(() => {
    setSearch("");
    setSelecting(null);
    setReporting(null);
    setActionError(null);
  }, [openId]);

  const shown = useMemo(() => (search.trim() ? messages.filter((m) => matchesSearch(m, search)) : messages), [messages, search]);

  // While this thread is on screen its messages are seen (unless the window is not in front).
  useEffect(() => (live && openId ? live.showing(openId) : undefined), [live, openId]);

  // Marks the user's reading up to the newest stored message, when the page
  // has the keyboard and each time the window gains focus.
  const newest = [...messages].reverse().find((m) => !m.pending)?.createdAt ?? null;
  useEffect(() => {
    if (!openId || !newest || !live) return;
    const mark = () => live.readMarker.mark(openId, newest);
    if (document.hasFocus()) mark();
    window.addEventListener("focus", mark);
    return () => window.removeEventListener("focus", mark);
  }, [openId, newest, live]);

  // A message from someone ends their typing.
  const last = messages[messages.length - 1];
  // eslint-disable-next-line react-hooks/exhaustive-deps -- once per newest message, whoever sent it
  useEffect(() => signals?.messageFrom(last?.senderId ?? null), [signals, last?.id]);

  // Escape ends selection mode.
  useEffect(() => {
    if (!selecting) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && !dialog && setSelecting(null);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [selecting, dialog]);

  if (!openId) {
    return (
      <section className="thread" aria-label="Messages">
        <ThreadHeader conversation={null} presence={null} detail="" search={null} onSearch={setSearch} />
        <div className="empty-state thread__none">
          <span className="empty-state__icon">
            <Icon name="chats" size={26} />
          </span>
          <h2>No conversation selected</h2>
          <p>Start a direct chat or a group, or pick one from the list.</p>
        </div>
      </section>
    );
  }

  const blockedIds = new Set(blocks.people.map((p) => p.userId));
  const presence = partner && !partnerBlocked ? partnerPresence : null;
  const count = conversation?.memberCount ?? 0;
  const detail = !conversation
    ? ""
    : conversation.kind === "direct"
      ? !partner
        ? "Account deleted"
        : partnerBlocked
          ? "Blocked"
          : PRESENCE_LABEL[presence!]
      : conversation.kind === "room"
        ? `${count} ${count === 1 ? "member" : "members"}`
        : `${count} ${count === 1 ? "person" : "people"}`;
  const isQuiet = quiet.has(openId);
  const kind = conversation?.kind ?? "group";

  const fail = (error: unknown, fallback: string) => setActionError(error instanceof ChatError ? error.message : fallback);
  const setBlock = (userId: string, blocked: boolean) => {
    setActionError(null);
    live?.blocks.setBlocked(userId, blocked).catch((error: unknown) => fail(error, "Could not update that block."));
  };
  const endSelection = () => setSelecting(null);

  const chatMenu: MenuEntry[] = [
    { label: isQuiet ? "Turn on notifications" : "Turn off notifications", onSelect: () => live?.unread.setQuiet(openId, !isQuiet) },
    { label: "Select messages", onSelect: () => setSelecting(new Set()) },
    "separator",
    {
      label: "Clear chat",
      onSelect: () =>
        setDialog({
          title: "Clear this chat?",
          text: "This removes every message in this chat from your view. Others in the chat still see them.",
          actions: [{ label: "Clear chat", danger: true, run: async () => (await store.clearOpen(), endSelection()) }],
        }),
    },
  ];

  const askDelete = (chosen: ChatMessage[]) => {
    const choice = deleteChoice(chosen, me);
    const ids = chosen.map((m) => m.id);
    const forMe: ConfirmAction = {
      label: "Delete for me",
      danger: choice.actions.length === 1,
      run: async () => (await store.deleteForMe(ids), endSelection()),
    };
    const forEveryone: ConfirmAction = {
      label: "Delete for everyone",
      danger: true,
      run: async () => (await store.deleteForEveryone(ids), endSelection()),
    };
    setDialog({ title: choice.title, text: choice.text, actions: choice.actions.map((a) => (a === "for-me" ? forMe : forEveryone)) });
  };

  const messageMenu = (m: ChatMessage): MenuEntry[] => {
    const mine = m.senderId === me;
    const entries: MenuEntry[] = [];
    // A removed message has nothing left to delete, report or block.
    if (m.deleted) return entries;
    if (mine && !m.deleted)
      entries.push({
        label: "Delete",
        onSelect: () => {
          if (!window.confirm("Delete this message? People in the chat will see that it was removed.")) return;
          setActionError(null);
          store.deleteForEveryone([m.id]).catch((error: unknown) => fail(error, "Could not delete that message."));
        },
      });
    if (!mine && m.senderId) {
      entries.push({ label: "Report", onSelect: () => setReporting(m) });
      if (kind === "group" && !blockedIds.has(m.senderId)) entries.push({ label: "Block", onSelect: () => setBlock(m.senderId!, true) });
    }
    return entries;
  };

  const chosen = selecting ? messages.filter((m) => selecting.has(m.id)) : [];
  const typists = signalState.typists.filter((t) => !blockedIds.has(t.userId));
  const notice = sendNotice(sendState);
  const focusKey = focusRequest?.conversationId === openId ? `${focusRequest.at}:${composerFocus}` : composerFocus || null;

  return (
    <section className="thread" aria-label="Messages">
      <ThreadHeader conversation={conversation} presence={presence} detail={detail} search={search} onSearch={setSearch} room={kind === "room"}>
        {selecting ? (
          <SelectionBar count={chosen.length} onCancel={endSelection} onDelete={() => askDelete(chosen)} />
        ) : (
          <>
            {partner && (
              <button type="button" className="btn btn--small" onClick={() => setBlock(partner, !partnerBlocked)}>
                {partnerBlocked ? "Unblock" : "Block"}
              </button>
            )}
            <Menu label="Chat menu" title="Chat menu" icon="⋯" items={chatMenu} closeOn={openId} />
          </>
        )}
      </ThreadHeader>
      <MessageList
        key={openId}
        messages={shown}
        loading={threadStatus === "loading"}
        searching={search.trim() !== ""}
        grouped={conversation?.kind !== "direct"}
        me={me}
        title={conversation?.title ?? ""}
        names={names}
        ownName={ownName}
        readMark={(m) => (isRead(m.createdAt, kind, me, signalState.readUpTo) ? "Read" : "Sent")}
        highlight={highlight}
        selection={selecting}
        onToggle={(id) => setSelecting((s) => (s ? toggled(s, id) : s))}
        menuOf={messageMenu}
        reported={reported}
      />
      <TypingLine typists={typists} />
      {(threadError || actionError) && (
        <div className="row thread__error">
          <p className="form-error" role="alert">
            {actionError ?? threadError}
          </p>
          {!actionError && threadStatus === "failed" && (
            <button type="button" className="btn btn--small" onClick={() => store.retryThread()}>
              Try again
            </button>
          )}
        </div>
      )}
      {reporting ? (
        <ReportBox
          onCancel={() => {
            setReporting(null);
            setComposerFocus((n) => n + 1);
          }}
          onSend={async (reason, note) => {
            await store.report(reporting, reason, note);
            setReported((r) => new Set(r).add(reporting.id));
            setReporting(null);
            setComposerFocus((n) => n + 1);
          }}
        />
      ) : (
        <Composer
          conversationId={openId}
          names={mentionNames}
          draft={store.draft(openId)}
          onDraft={(text) => store.setDraft(openId, text)}
          onTyping={(hasText) => {
            signals?.composerChanged(hasText);
            store.typed();
          }}
          onSend={(text) => {
            signals?.sent();
            return store.send(text);
          }}
          disabledNotice={notice}
          focusRequest={focusKey}
        />
      )}
      {dialog && <ConfirmDialog {...dialog} onClose={() => setDialog(null)} />}
    </section>
  );
}

function toggled(set: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(set);
  if (!next.delete(id)) next.add(id);
  return next;
}

function ThreadHeader({
  conversation,
  presence,
  detail,
  search,
  onSearch,
  room = false,
  children,
}: {
  conversation: ConversationSummary | null;
  presence: Presence | null;
  detail: string;
  /** Null when no conversation is open, and so nothing to search. */
  search: string | null;
  onSearch: (text: string) => void;
  /** A room's chat beside its page, whose head names the room: this one is just "Chat". */
  room?: boolean;
  children?: React.ReactNode;
}) {
  const title = room ? "Chat" : (conversation?.title ?? "Messages");
  const Heading = room ? "h2" : "h1";
  return (
    <header className={`thread__header${room ? " thread__header--room" : ""}`}>
      {!room && (
        <span className="thread__photo">
          {conversation ? (
            <Avatar url={conversation.avatarUrl} name={title} size={40} />
          ) : (
            <span className="thread__icon">
              <Icon name="chats" />
            </span>
          )}
          {presence && <span className={`dot dot--${presence}`} role="img" aria-label={PRESENCE_LABEL[presence]} />}
        </span>
      )}
      <div className="thread__who">
        <Heading>{title}</Heading>
        {detail && <p className="muted">{detail}</p>}
      </div>
      {search !== null && (
        <input
          className="input thread__search"
          type="search"
          placeholder="Search this chat"
          aria-label="Search this chat"
          value={search}
          onChange={(e) => onSearch(e.target.value)}
        />
      )}
      {children}
    </header>
  );
}

function MessageList({
  messages,
  loading,
  searching,
  grouped,
  me,
  title,
  names,
  ownName,
  readMark,
  highlight,
  selection,
  onToggle,
  menuOf,
  reported,
}: {
  messages: ChatMessage[];
  loading: boolean;
  searching: boolean;
  grouped: boolean;
  me: string;
  /** The conversation's title, for naming its log. */
  title: string;
  names: string[];
  ownName: string;
  readMark: (m: ChatMessage) => "Read" | "Sent";
  /** A message to bring into view and mark once it is there. */
  highlight: string | null;
  /** The chosen messages in selection mode, or null outside it. */
  selection: ReadonlySet<string> | null;
  onToggle: (id: string) => void;
  menuOf: (m: ChatMessage) => MenuEntry[];
  reported: ReadonlySet<string>;
}) {
  const view = useRef<HTMLDivElement>(null);
  const log = useMemo<LogMessage[]>(
    () => messages.map((m) => ({ id: m.id, at: Date.parse(m.createdAt), ownNew: m.senderId === me && !!m.pending, fromOthers: m.senderId !== me })),
    [messages, me],
  );
  const ready = !loading && messages.length > 0;
  // The newest messages are rendered; older ones join as the view nears the
  // top. A message to bring into view is always among them.
  const ids = useMemo(() => messages.map((m) => m.id), [messages]);
  const { from, growUp } = useLogWindow(ids, THREAD_WINDOW, highlight ? ids.indexOf(highlight) : -1);
  const position = useReadingPosition(view, log, ready, highlight, from);
  const roving = useRoving(view, { items: "[data-message-id]", start: "last", enter: "button[aria-label='Message actions']" });
  // Bubbles get callbacks that never change, so that a bubble renders again
  // only when what it shows changes.
  const latest = useRef({ menuOf, onToggle });
  latest.current = { menuOf, onToggle };
  const { stayAtEnd } = position;
  const actions = useMemo<BubbleActions>(
    () => ({
      menu: (m) => latest.current.menuOf(m),
      toggle: (id) => latest.current.onToggle(id),
      image: stayAtEnd,
    }),
    [stayAtEnd],
  );

  // The marked message stays marked for a moment.
  useEffect(() => {
    if (!highlight) return;
    const target = view.current?.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(highlight)}"]`);
    if (!target) return;
    target.classList.add("message--highlight");
    const t = setTimeout(() => target.classList.remove("message--highlight"), HIGHLIGHT_MS);
    return () => clearTimeout(t);
  }, [highlight, ready]);

  useLayoutEffect(() => {
    if (ready) markWhenPainted(THREAD_PAINTED_MARK);
  }, [ready]);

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
    <div className="thread__log">
      <div
        className="thread__messages"
        ref={view}
        onScroll={position.onScroll}
        onKeyDown={roving.onKeyDown}
        onFocus={roving.onFocus}
        role="log"
        aria-label="Conversation"
        aria-description={title ? `Messages of ${title}. Arrow keys move between them; Enter opens a message's actions.` : undefined}>
        {from > 0 && <GrowMark key={from} onNear={growUp} />}
        {messages.slice(from).map((m, at) => {
          const i = from + at;
          const previous = i === 0 ? undefined : messages[i - 1];
          const sameRun = !!previous && previous.senderId === m.senderId && sameMinute(previous.createdAt, m.createdAt);
          const mine = m.senderId === me;
          const newDay = !previous || dayKey(previous.createdAt) !== dayKey(m.createdAt);
          const selectable = selection !== null && !m.pending;
          return (
            <Fragment key={m.id}>
              {newDay && (
                <p className="thread__day" role="separator">
                  {dayLabel(m.createdAt)}
                </p>
              )}
              <Bubble
                message={m}
                mine={mine}
                showTime={!sameRun}
                showAvatar={grouped && !mine}
                names={names}
                ownName={ownName}
                state={mine ? (m.pending ? "Sending" : readMark(m)) : null}
                actions={actions}
                chosen={selectable ? selection.has(m.id) : null}
                hasMenu={selection === null && !m.pending && menuOf(m).length > 0}
                reported={reported.has(m.id)}
              />
            </Fragment>
          );
        })}
      </div>
      {(position.unseen > 0 || position.away) && (
        <button
          type="button"
          className={`btn btn--small thread__jump${position.unseen > 0 ? " btn--primary" : ""}`}
          title="Jump to the latest message"
          onClick={position.toEnd}>
          {position.unseen > 0 ? "New messages" : "Latest messages"}
          <span aria-hidden="true"> ↓</span>
        </button>
      )}
    </div>
  );
}

interface BubbleActions {
  menu: (m: ChatMessage) => MenuEntry[];
  toggle: (id: string) => void;
  image: () => void;
}

const Bubble = memo(function Bubble({
  message: m,
  mine,
  showTime,
  showAvatar,
  names,
  ownName,
  state,
  actions,
  chosen,
  hasMenu,
  reported,
}: {
  message: ChatMessage;
  mine: boolean;
  showTime: boolean;
  showAvatar: boolean;
  names: string[];
  ownName: string;
  state: "Sending" | "Read" | "Sent" | null;
  actions: BubbleActions;
  /** Whether the message is chosen, in selection mode; null outside it. */
  chosen: boolean | null;
  hasMenu: boolean;
  reported: boolean;
}) {
  const onToggle = () => actions.toggle(m.id);
  const selectable = chosen !== null;
  return (
    <div
      className={`message${mine ? " message--mine" : ""}${m.pending ? " message--pending" : ""}${chosen ? " is-chosen" : ""}`}
      data-message-id={m.id}
      {...(selectable && {
        role: "checkbox",
        "aria-checked": chosen,
        "aria-label": `${m.senderName}: ${m.deleted ? "Message deleted" : m.body || m.attachmentName || "Attachment"}`,
        onClick: onToggle,
        onKeyDown: (e: React.KeyboardEvent) => {
          if (e.key !== " " && e.key !== "Enter") return;
          e.preventDefault();
          onToggle();
        },
      })}>
      {selectable && (
        <span className="message__check" aria-hidden="true">
          {chosen ? "✓" : ""}
        </span>
      )}
      {showAvatar && (
        <span className={`message__avatar accent-${m.senderId ? accentOf(m.senderId) : "neutral"}`} title={m.senderName}>
          <Avatar url={m.senderAvatarUrl} name={m.senderName} size={28} accent={m.senderId ? accentOf(m.senderId) : "neutral"} />
        </span>
      )}
      <div className="message__column">
        <div className="message__bubble">
          {showAvatar && <span className="message__sender">{m.senderName}</span>}
          {m.attachmentUrl && isInlineImage(m.attachmentMime) && (
            <img className="message__image" src={m.attachmentUrl} alt={m.attachmentName ?? "Image"} onLoad={actions.image} />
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
            m.body && <MentionText text={m.body} names={names} ownName={ownName} />
          )}
          {(showTime || state) && (
            <span className="message__meta">
              {showTime && <time dateTime={m.createdAt}>{messageTime(m.createdAt)}</time>}
              {state && (
                <span className={`message__state message__state--${state.toLowerCase()}`}>
                  {state === "Read" ? "✓✓ Read" : state === "Sent" ? "✓ Sent" : state}
                </span>
              )}
            </span>
          )}
        </div>
        {reported && (
          <p className="message__note" role="status">
            Report sent. Thank you.
          </p>
        )}
      </div>
      {hasMenu && (
        <span className="message__actions">
          <Menu label="Message actions" title="Message actions" icon="⋯" items={() => actions.menu(m)} />
        </span>
      )}
    </div>
  );
});
