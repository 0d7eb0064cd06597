// The open local chat: its header with presence and the auto-delete and
// chat menus, the pinned bar, the log, the typing line, selection mode and
// the composer with its reply and file bars. Files dropped on it attach.
import { SelectionBar } from "../chat/SelectionBar";
import { Fragment, memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent } from "react";
import "../chat/chat.css";
import "./localchat.css";
import { Composer, type ComposerAttachment } from "../chat/Composer";
import { dayKey, dayLabel, messageTime } from "../chat/format";
import { MentionText } from "../chat/MentionText";
import { formatSize, isInlineImage, sameMinute } from "../chat/messages";
import { TypingLine } from "../chat/TypingLine";
import type { LocalMessage } from "../desktop/localChat";
import { ImageViewer } from "../frame/ImageViewer";
import { accentOf } from "../people/directory";
import { Avatar } from "../widgets/Avatar";
import { ConfirmDialog, type ConfirmAction } from "../shell/Dialogs";
import { Icon } from "../widgets/Icon";
import { Menu, type MenuEntry } from "../shell/Menu";
import { Placeholder } from "../shell/Placeholder";
import { GrowMark } from "../shell/Window";
import { useLogWindow, useReadingPosition, type LogMessage } from "../chat/readingPosition";
import { useRoving } from "../chat/roving";
import { useAttachment, type Attached } from "./attachment";
import { quietId, useLocalChat, useLocalChatView, useLocalQuiet } from "./context";
import {
  AUTO_DELETE_CHOICES,
  FILE_TOO_LARGE,
  PRESENCE_TEXT,
  ROOM,
  autoDeleteShort,
  autoDeleteTitle,
  deliveryText,
  fileNote,
  fileTooLarge,
  pinnedNewestFirst,
  presenceOf,
  roomHeaderLine,
  senderLabel,
  typistsIn,
} from "./rules";
import type { LocalChatState, LocalChatView } from "./state";

/** How many messages the log renders at first, and adds each time the view nears its top. */
const LOG_WINDOW = 60;
const FLASH_MS = 1200;
const COPIED_MS = 1500;

type Dialog = { title: string; text: string; actions: ConfirmAction[] };

const iso = (ms: number) => new Date(ms).toISOString();

/** The conversation pane; it counts as visible while it is mounted. */
export function LocalChatPane() {
  const chat = useLocalChat();
  const view = useLocalChatView();
  const state = chat?.state ?? null;
  useEffect(() => {
    if (!state) return;
    state.setVisible(true);
    return () => state.setVisible(false);
  }, [state]);
  if (!state || !view || !view.available) {
    return <Placeholder icon="local" title="Local chat" text="Local chat is only in the Tallowin desktop app." />;
  }
  return <Conversation key={view.selected} state={state} view={view} />;
}

function Conversation({ state, view }: { state: LocalChatState; view: LocalChatView }) {
  const { quiet } = useLocalQuiet();
  const chat = useLocalChat()!;
  const me = state.me;
  const selected = view.selected;
  const running = view.key !== null;
  const isRoom = selected === ROOM;
  const [selecting, setSelecting] = useState<Set<string> | null>(null);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [reply, setReply] = useState<LocalMessage | null>(null);
  const { attached, attach: attachFile, remove: removeAttachment, take, putBack } = useAttachment();
  const [composerError, setComposerError] = useState<string | null>(null);
  const [dragging, setDragging] = useState(false);
  const [viewing, setViewing] = useState<{ id: string; url: string; name: string } | null>(null);
  const [jump, setJump] = useState<{ id: string; at: number } | null>(null);
  const [pinAt, setPinAt] = useState(0);

  const names = useMemo(() => [...view.peers.map((p) => p.name), ...view.chats.map((c) => c.name)], [view.peers, view.chats]);
  const title = state.nameOf(selected);
  const presence = isRoom ? null : presenceOf(selected, view.peers);
  const isQuiet = quiet.has(quietId(selected));
  const pinned = pinnedNewestFirst(view.messages);
  const pinIndex = pinned.length ? pinAt % pinned.length : 0;
  const typists = typistsIn(view.typists, selected, me, (userId) => view.peers.find((p) => p.userId === userId)?.name ?? "");

  // Read marks: the other person's newest message, seen while the page has the keyboard and each time the window gains focus.
  const newestFromThem = [...view.messages].reverse().find((m) => m.senderId === selected)?.id ?? null;
  useEffect(() => {
    if (!running || isRoom || !newestFromThem) return;
    const mark = () => state.markRead();
    if (document.hasFocus()) mark();
    window.addEventListener("focus", mark);
    return () => window.removeEventListener("focus", mark);
  }, [state, running, isRoom, newestFromThem]);

  // Coming back to the window shows the open chat's new messages.
  useEffect(() => {
    const seen = () => state.seen();
    window.addEventListener("focus", seen);
    return () => window.removeEventListener("focus", seen);
  }, [state]);

  // Escape ends selection mode.
  useEffect(() => {
    if (!selecting) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && !dialog && setSelecting(null);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [selecting, dialog]);

  const attach = (file: File) => {
    if (fileTooLarge(file.size)) return setComposerError(FILE_TOO_LARGE);
    setComposerError(null);
    attachFile(file);
  };

  const send = async (text: string): Promise<string> => {
    setComposerError(null);
    // The reply and file go with this message; the bars are free at once for
    // the next one, and get them back only if this one fails and they are still empty.
    const file = take();
    const answering = reply;
    setReply(null);
    const failed = await state.send(
      text,
      answering?.id ?? null,
      file && {
        bytes: () => file.arrayBuffer(),
        name: file.name,
        type: file.type,
        size: file.size,
      },
    );
    if (failed) {
      setComposerError(failed);
      setReply((r) => r ?? answering);
      if (file) putBack(file);
      return text;
    }
    if (state.draft(selected) === text) state.setDraft(selected, "");
    return "";
  };

  const endSelection = () => setSelecting(null);
  const askDelete = (ids: string[]) => {
    const n = ids.length;
    const object = n === 1 ? "this message" : `these ${n} messages`;
    setDialog({
      title: n === 1 ? "Delete message?" : `Delete ${n} messages?`,
      text: `This deletes ${object} from this computer. Others keep their copies.`,
      actions: [{ label: "Delete", danger: true, run: async () => (await state.deleteMessages(ids), endSelection()) }],
    });
  };

  const threadMenu: MenuEntry[] = [
    { label: "Select messages", onSelect: () => setSelecting(new Set()) },
    { label: isQuiet ? "Turn on notifications" : "Turn off notifications", onSelect: () => chat.quiet.setQuiet(quietId(selected), !isQuiet) },
    "separator",
    {
      label: "Clear chat",
      onSelect: () =>
        setDialog({
          title: "Clear this chat?",
          text: "This deletes every message in this chat from this computer. Others keep their copies.",
          actions: [{ label: "Clear chat", danger: true, run: async () => (await state.clear(), endSelection()) }],
        }),
    },
  ];

  const autoDelete = view.autoDelete;
  const autoDeleteMenu: MenuEntry[] = AUTO_DELETE_CHOICES.map((c) => ({
    label: c.label,
    checked: c.hours === autoDelete,
    onSelect: () => void state.setAutoDelete(c.hours),
  }));

  const onDragOver = (e: DragEvent) => {
    if (!running || !e.dataTransfer.types.includes("Files")) return;
    e.preventDefault();
    setDragging(true);
  };
  const onDrop = (e: DragEvent) => {
    setDragging(false);
    const file = e.dataTransfer.files[0];
    if (!running || !file) return;
    e.preventDefault();
    attach(file);
  };

  const chosen = selecting ? view.messages.filter((m) => selecting.has(m.id)).map((m) => m.id) : [];
  const alert = view.error ?? (view.setupError ? `Local chat is not set up on the server yet: ${view.setupError}` : null);
  const status = isRoom ? roomHeaderLine(view.peers.length) : presence === "idle" ? "Idle" : PRESENCE_TEXT[presence!];
  const hint = isRoom
    ? "Everyone with Tallowin open on this network. Only people here now receive new messages."
    : presence === "offline"
      ? "Not on the network now. Your messages wait on this computer until they are."
      : "On this network now";

  return (
    <section
      className="thread local"
      aria-label="Local chat"
      onDragOver={onDragOver}
      onDragLeave={(e) => e.currentTarget === e.target && setDragging(false)}
      onDrop={onDrop}>
      <header className="thread__header">
        <span className="thread__photo">
          {isRoom ? (
            <span className="thread__icon">
              <Icon name="local" />
            </span>
          ) : (
            <Avatar url={view.avatars[selected] ?? null} name={title} size={40} accent={accentOf(selected)} />
          )}
          {presence && <span className={`dot dot--${presence}`} role="img" aria-label={PRESENCE_TEXT[presence]} />}
        </span>
        <div className="thread__who">
          <h1>{title}</h1>
          <p className="muted" title={hint}>
            {status}
          </p>
        </div>
        {selecting ? (
          <SelectionBar count={chosen.length} onCancel={endSelection} onDelete={() => askDelete(chosen)} />
        ) : running ? (
          <>
            {autoDelete !== null && (
              <Menu
                label="Auto-delete"
                title={autoDeleteTitle(autoDelete)}
                className="local__auto-delete"
                closeOn={selected}
                icon={
                  <>
                    <Icon name="clock" size={16} />
                    <span>{autoDeleteShort(autoDelete)}</span>
                  </>
                }
                heading="Delete messages in this chat"
                items={autoDeleteMenu}
                note="Only on this computer, counted from when each message arrived. Pinned messages are kept."
              />
            )}
            <Menu label="Chat menu" title="Chat menu" icon="⋯" items={threadMenu} closeOn={selected} />
          </>
        ) : null}
      </header>
      {pinned.length > 0 && (
        <PinnedBar
          message={pinned[pinIndex]!}
          index={pinIndex}
          count={pinned.length}
          me={me}
          running={running}
          onOpen={() => {
            setJump({ id: pinned[pinIndex]!.id, at: Date.now() });
            setPinAt(pinIndex + 1);
          }}
          onUnpin={() => void state.togglePin(pinned[pinIndex]!.id)}
        />
      )}
      {alert && (
        <p className="form-error local__alert" role="alert">
          {alert}
        </p>
      )}
      <Log
        view={view}
        state={state}
        names={names}
        jump={jump}
        running={running}
        selection={selecting}
        onToggle={(id) => setSelecting((s) => (s ? toggled(s, id) : s))}
        onJump={(id) => setJump({ id, at: Date.now() })}
        onReply={setReply}
        onRemove={(m) => askDelete([m.id])}
        onView={setViewing}
      />
      <TypingLine typists={typists} />
      <Composer
        conversationId={selected}
        names={names}
        draft={state.draft(selected)}
        onDraft={(text) => state.setDraft(selected, text)}
        onTyping={(hasText) => state.typed(hasText)}
        onSend={send}
        disabled={!running}
        placeholder={isRoom ? "Write to everyone on this network" : "Write a message"}
        reply={reply && { name: senderLabel(reply.senderId, reply.senderName, me) }}
        onCancelReply={() => setReply(null)}
        attachment={attached && attachmentOf(attached)}
        onAttach={attach}
        onRemoveAttachment={removeAttachment}
        error={composerError}
        oneAtATime
      />
      {dragging && (
        <div className="local__drop" aria-hidden="true">
          <p>Drop a file to send it</p>
        </div>
      )}
      {dialog && <ConfirmDialog {...dialog} onClose={() => setDialog(null)} />}
      {viewing && (
        <ImageViewer src={viewing.url} name={viewing.name} onClose={() => setViewing(null)} onSave={async () => void (await state.saveFile(viewing.id))} />
      )}
    </section>
  );
}

function attachmentOf(a: Attached): ComposerAttachment {
  return { name: a.file.name || "Pasted image", size: a.file.size, previewUrl: a.previewUrl };
}

function toggled(set: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(set);
  if (!next.delete(id)) next.add(id);
  return next;
}

function PinnedBar({
  message,
  index,
  count,
  me,
  running,
  onOpen,
  onUnpin,
}: {
  message: LocalMessage;
  index: number;
  count: number;
  me: string;
  running: boolean;
  onOpen: () => void;
  onUnpin: () => void;
}) {
  return (
    <div className="local__pinned" role="group" aria-label="Pinned messages">
      <button type="button" className="local__pinned-open" onClick={onOpen}>
        <Icon name="pin" size={16} />
        <span className="local__pinned-text">
          <strong>{count === 1 ? "Pinned message" : `Pinned message ${index + 1} of ${count}`}</strong>
          <span className="muted">
            {senderLabel(message.senderId, message.senderName, me)}: {message.body || message.file?.name || ""}
          </span>
        </span>
      </button>
      {running && (
        <button type="button" className="btn btn--icon btn--small" aria-label="Unpin this message" title="Unpin this message" onClick={onUnpin}>
          ×
        </button>
      )}
    </div>
  );
}

interface LogProps {
  view: LocalChatView;
  state: LocalChatState;
  names: string[];
  jump: { id: string; at: number } | null;
  running: boolean;
  selection: ReadonlySet<string> | null;
  onToggle: (id: string) => void;
  onJump: (id: string) => void;
  onReply: (m: LocalMessage) => void;
  onRemove: (m: LocalMessage) => void;
  onView: (image: { id: string; url: string; name: string }) => void;
}

function Log({ view, state, names, jump, running, selection, onToggle, onJump, onReply, onRemove, onView }: LogProps) {
  const messages = view.messages;
  const me = state.me;
  const el = useRef<HTMLDivElement>(null);
  const ids = useMemo(() => messages.map((m) => m.id), [messages]);
  const { from, growUp } = useLogWindow(ids, LOG_WINDOW, jump ? ids.indexOf(jump.id) : -1);
  const log = useMemo<LogMessage[]>(
    () => messages.map((m) => ({ id: m.id, at: m.sentAt, ownNew: m.senderId === state.me && !m.delivered, fromOthers: m.senderId !== state.me })),
    [messages, state.me],
  );
  const { atEnd, onScroll, stayAtEnd, toEnd, unseen, away } = useReadingPosition(el, log, !view.loading && messages.length > 0, null, from);
  const roving = useRoving(el, { items: "[data-message-id]", start: "last" });
  const latest = useRef<Omit<LogProps, "view" | "state" | "names" | "jump" | "running" | "selection">>({ onToggle, onJump, onReply, onRemove, onView });
  latest.current = { onToggle, onJump, onReply, onRemove, onView };
  const actions = useMemo<Actions>(
    () => ({
      toggle: (id) => latest.current.onToggle(id),
      jump: (id) => latest.current.onJump(id),
      reply: (m) => latest.current.onReply(m),
      remove: (m) => latest.current.onRemove(m),
      view: (image) => latest.current.onView(image),
      pin: (id) => void state.togglePin(id),
      save: (id) =>
        state.saveFile(id).then(
          () => undefined,
          (e: unknown) => state.showError(e instanceof Error ? e.message : "Could not save the file."),
        ),
      copy: async (body) => {
        try {
          await navigator.clipboard.writeText(body);
          return true;
        } catch {
          state.showError("Could not copy that message.");
          return false;
        }
      },
      image: (id, mime) => state.loadImage(id, mime),
      imageLoaded: stayAtEnd,
    }),
    [state, stayAtEnd],
  );

  // A jump brings the message into view and flashes it.
  useLayoutEffect(() => {
    if (!jump) return;
    const found = el.current?.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(jump.id)}"]`);
    if (!found) return;
    found.scrollIntoView({ block: "center" });
    found.classList.add("message--highlight");
    atEnd.current = false;
    const t = setTimeout(() => found.classList.remove("message--highlight"), FLASH_MS);
    return () => clearTimeout(t);
  }, [atEnd, jump]);

  if (messages.length === 0) {
    return (
      <div className="thread__messages" ref={el}>
        {view.loading ? (
          <div className="spinner" role="status" aria-label="Loading messages" />
        ) : (
          <p className="empty">{running ? "No messages yet. Say hello." : "Starting Local chat…"}</p>
        )}
      </div>
    );
  }
  const isRoom = view.selected === ROOM;
  return (
    <div className="thread__log">
      <div className="thread__messages" ref={el} onScroll={onScroll} onKeyDown={roving.onKeyDown} onFocus={roving.onFocus} role="log" aria-label="Conversation">
        {from > 0 && <GrowMark key={from} onNear={growUp} />}
        {messages.slice(from).map((m, at) => {
          const i = from + at;
          const previous = i === 0 ? undefined : messages[i - 1];
          const sameRun = !!previous && previous.senderId === m.senderId && sameMinute(iso(previous.sentAt), iso(m.sentAt));
          const newDay = !previous || dayKey(iso(previous.sentAt)) !== dayKey(iso(m.sentAt));
          const mine = m.senderId === me;
          return (
            <Fragment key={m.id}>
              {newDay && (
                <p className="thread__day" role="separator">
                  {dayLabel(iso(m.sentAt))}
                </p>
              )}
              <Bubble
                message={m}
                mine={mine}
                me={me}
                showTime={!sameRun}
                avatar={isRoom && !mine ? { url: view.avatars[m.senderId] ?? null } : null}
                names={names}
                ownName={state.ownName}
                status={deliveryText(m, me)}
                image={view.images[m.id]}
                arriving={m.file?.state === "waiting" ? { received: view.arriving[m.id], senderHere: presenceOf(m.senderId, view.peers) !== "offline" } : null}
                running={running}
                chosen={selection ? selection.has(m.id) : null}
                actions={actions}
              />
            </Fragment>
          );
        })}
      </div>
      {(unseen > 0 || away) && (
        <button type="button" className={`btn btn--small thread__jump${unseen > 0 ? " btn--primary" : ""}`} title="Jump to the latest message" onClick={toEnd}>
          {unseen > 0 ? "New messages" : "Latest messages"}
          <span aria-hidden="true"> ↓</span>
        </button>
      )}
    </div>
  );
}

interface Actions {
  toggle: (id: string) => void;
  jump: (id: string) => void;
  reply: (m: LocalMessage) => void;
  remove: (m: LocalMessage) => void;
  view: (image: { id: string; url: string; name: string }) => void;
  pin: (id: string) => void;
  save: (id: string) => Promise<void>;
  copy: (body: string) => Promise<boolean>;
  image: (id: string, mime: string) => void;
  imageLoaded: () => void;
}

const Bubble = memo(function Bubble({
  message: m,
  mine,
  me,
  showTime,
  avatar,
  names,
  ownName,
  status,
  image,
  arriving,
  running,
  chosen,
  actions,
}: {
  message: LocalMessage;
  mine: boolean;
  me: string;
  showTime: boolean;
  avatar: { url: string | null } | null;
  names: string[];
  ownName: string;
  status: string | null;
  image: LocalChatView["images"][string] | undefined;
  /** A file on its way: how much has come, and whether its sender is on the network. */
  arriving: { received: number | undefined; senderHere: boolean } | null;
  running: boolean;
  /** Whether the message is chosen, in selection mode; null outside it. */
  chosen: boolean | null;
  actions: Actions;
}) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(t);
  }, [copied]);
  const selectable = chosen !== null;
  const file = m.file;
  const viewable = file !== null && isInlineImage(file.mime) && file.state === "ready";
  const accent = accentOf(m.senderId);
  return (
    <div
      className={`message${mine ? " message--mine" : ""}${chosen ? " is-chosen" : ""}`}
      data-message-id={m.id}
      {...(selectable && {
        role: "checkbox",
        "aria-checked": chosen,
        "aria-label": `${m.senderName}: ${m.body || file?.name || ""}`,
        tabIndex: 0,
        onClick: () => actions.toggle(m.id),
        onKeyDown: (e: React.KeyboardEvent) => {
          if (e.key !== " " && e.key !== "Enter") return;
          e.preventDefault();
          actions.toggle(m.id);
        },
      })}>
      {selectable && (
        <span className="message__check" aria-hidden="true">
          {chosen ? "✓" : ""}
        </span>
      )}
      {avatar && (
        <span className={`message__avatar accent-${accent}`} title={m.senderName}>
          <Avatar url={avatar.url} name={m.senderName || "Someone"} size={28} accent={accent} />
        </span>
      )}
      <div className="message__column">
        <div className="message__bubble">
          {avatar && <span className="message__sender">{m.senderName || "Someone"}</span>}
          {m.replyTo && (
            <button type="button" className="local__quote" disabled={selectable} onClick={() => actions.jump(m.replyTo!.id)}>
              <strong>{senderLabel(m.replyTo.senderId, m.replyTo.senderName, me)}</strong>
              <span>{m.replyTo.body || m.replyTo.fileName || ""}</span>
            </button>
          )}
          {viewable ? (
            <LocalImage message={m} image={image} actions={actions} disabled={selectable} />
          ) : (
            file && <FileRow id={m.id} file={file} arriving={arriving} actions={actions} disabled={selectable} />
          )}
          {m.body && <MentionText text={m.body} names={names} ownName={ownName} />}
          {(showTime || status || m.pinned) && (
            <span className="message__meta">
              {m.pinned && (
                <span className="local__pin-mark" title="Pinned. Auto-delete keeps it." aria-label="Pinned. Auto-delete keeps it." role="img">
                  <Icon name="pin" size={12} />
                </span>
              )}
              {showTime && <time dateTime={iso(m.sentAt)}>{messageTime(iso(m.sentAt))}</time>}
              {status && <span className={`message__state${status === "Read" ? " message__state--read" : ""}`}>{status}</span>}
            </span>
          )}
        </div>
      </div>
      {running && !selectable && (
        <span className="message__actions local__actions" role="group" aria-label="Message actions">
          <button type="button" className="btn btn--small btn--ghost" onClick={() => actions.reply(m)}>
            Reply
          </button>
          <button type="button" className="btn btn--small btn--ghost" title="Pin. Auto-delete keeps pinned messages." onClick={() => actions.pin(m.id)}>
            {m.pinned ? "Unpin" : "Pin"}
          </button>
          {m.body && (
            <button type="button" className="btn btn--small btn--ghost" onClick={() => void actions.copy(m.body).then((ok) => ok && setCopied(true))}>
              {copied ? "Copied" : "Copy text"}
            </button>
          )}
          <button type="button" className="btn btn--small btn--ghost" title="Remove from this computer" onClick={() => actions.remove(m)}>
            Remove
          </button>
        </span>
      )}
    </div>
  );
});

function LocalImage({
  message,
  image,
  actions,
  disabled,
}: {
  message: LocalMessage;
  image: LocalChatView["images"][string] | undefined;
  actions: Actions;
  disabled: boolean;
}) {
  const file = message.file!;
  useEffect(() => actions.image(message.id, file.mime), [actions, message.id, file.mime]);
  if (image === "failed") return <p className="message__note">This image is no longer on this computer.</p>;
  if (!image) return <div className="local__image-wait" role="status" aria-label="Loading image" />;
  return (
    <div className="local__image">
      <img className="message__image" src={image.url} alt={file.name} onLoad={actions.imageLoaded} />
      <div className="row local__image-actions">
        <button type="button" className="btn btn--small" disabled={disabled} onClick={() => actions.view({ id: message.id, url: image.url, name: file.name })}>
          View larger
        </button>
        <button type="button" className="btn btn--small" disabled={disabled} onClick={() => void actions.save(message.id)}>
          Save image
        </button>
      </div>
    </div>
  );
}

function FileRow({
  id,
  file,
  arriving,
  actions,
  disabled,
}: {
  id: string;
  file: NonNullable<LocalMessage["file"]>;
  arriving: { received: number | undefined; senderHere: boolean } | null;
  actions: Actions;
  disabled: boolean;
}) {
  const note = fileNote(file, arriving?.received, arriving?.senderHere ?? false);
  return (
    <div className="local__file">
      <span className="local__file-icon">
        <Icon name="file" />
      </span>
      <span className="local__file-text">
        <strong className="local__file-name">{file.name}</strong>
        <span className="muted">
          {formatSize(file.size)}
          {note}
        </span>
        {arriving?.received !== undefined && (
          <progress className="local__file-progress" max={file.size} value={arriving.received} aria-label={`${file.name} arriving`} />
        )}
      </span>
      {file.state === "ready" && (
        <button type="button" className="btn btn--small" disabled={disabled} onClick={() => void actions.save(id)}>
          Save
        </button>
      )}
    </div>
  );
}
