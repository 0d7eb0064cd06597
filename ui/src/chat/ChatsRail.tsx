// The Chats rail: its head with the start-chat buttons and forms, and the
// list of direct and group conversations.
import { useEffect, useLayoutEffect, useRef, useState, type FormEvent } from "react";
import { LoadingRows } from "../widgets/LoadingRows";
import { badgeCount } from "../session/model";
import { Avatar } from "../widgets/Avatar";
import { NoticeDialog } from "../shell/Dialogs";
import { GrowMark, useGrowingWindow } from "../shell/Window";
import { ChatError } from "./chatApi";
import { PresenceDot, useBlocks, useChat, useChatStore, useUnread } from "./context";
import { NO_PERMISSION, type StartPermissions } from "./permissions";
import { checkDirectChat, checkGroup } from "./startChat";
import { useRoving } from "./roving";
import { LIST_PAINTED_MARK, markWhenPainted } from "./store";

type Form = "direct" | "group" | null;

/** How many conversations the rail renders at first, and adds each time the view nears the list's end. */
const RAIL_WINDOW = 40;

export function ChatsRail({
  ownEmail,
  permissions,
  onOpened,
}: {
  ownEmail: string;
  /** Null while unknown for someone who is neither lead nor admin. */
  permissions: StartPermissions | null;
  onOpened?: (conversationId: string) => void;
}) {
  const store = useChatStore();
  const { conversations, listStatus, listError, openId } = useChat();
  const { counts, quiet } = useUnread();
  const blocks = useBlocks();
  const [form, setForm] = useState<Form>(null);
  const [notice, setNotice] = useState<Form>(null);
  const chats = conversations.filter((c) => c.kind !== "room");
  const list = useRef<HTMLUListElement>(null);
  const roving = useRoving(list, { items: "li > .chat-row" });
  // The first rows are rendered, more as the view nears the list's end; the open conversation's row always.
  const [windowed, grow] = useGrowingWindow(chats.length, RAIL_WINDOW);
  const openAt = chats.findIndex((c) => c.id === openId);
  const shown = Math.max(windowed, openAt + 1);

  useLayoutEffect(() => {
    if (listStatus === "ready") markWhenPainted(LIST_PAINTED_MARK);
  }, [conversations, listStatus]);

  // The open conversation's row stays in view, wherever the list sorts it.
  useEffect(() => {
    list.current?.querySelector("[aria-current=true]")?.scrollIntoView({ block: "nearest" });
  }, [openId, chats.length]);

  const toggle = (kind: "direct" | "group") => {
    if (permissions && !permissions[kind]) return setNotice(kind);
    setForm((f) => (f === kind ? null : kind));
  };

  const open = (id: string) => {
    store.open(id);
    onOpened?.(id);
  };

  return (
    <div className="chats-rail">
      <div className="chats-rail__head">
        <h2 className="chats-rail__title">Chats</h2>
        <div className="chats-rail__actions">
          {(["direct", "group"] as const).map((kind) => (
            <button
              key={kind}
              type="button"
              className={`btn btn--small${form === kind ? " is-active" : ""}`}
              disabled={permissions === null}
              aria-expanded={form === kind}
              onClick={() => toggle(kind)}>
              {kind === "direct" ? "New chat" : "New group"}
            </button>
          ))}
        </div>
      </div>
      {form && <StartForm kind={form} ownEmail={ownEmail} onDone={() => setForm(null)} />}
      {listError && !form && (
        <div className="row error-row">
          <p className="form-error" role="alert">
            {listError}
          </p>
          {listStatus === "failed" && (
            <button type="button" className="btn btn--small" onClick={() => void store.reloadList()}>
              Try again
            </button>
          )}
        </div>
      )}
      {listStatus === "loading" && chats.length === 0 ? (
        <LoadingRows />
      ) : chats.length === 0 && listStatus === "ready" ? (
        <p className="rail__empty muted">No chats yet. Start a direct chat or a group.</p>
      ) : (
        <ul className="chat-list" aria-label="Conversations" ref={list} onKeyDown={roving.onKeyDown} onFocus={roving.onFocus}>
          {chats.slice(0, shown).map((c) => {
            const unread = counts[c.id] ?? 0;
            const partner = c.kind === "direct" && c.otherUserId && !blocks.people.some((p) => p.userId === c.otherUserId) ? c.otherUserId : null;
            return (
              <li key={c.id}>
                <button
                  type="button"
                  className={`chat-row${c.id === openId ? " is-active" : ""}`}
                  aria-current={c.id === openId ? "true" : undefined}
                  onClick={() => open(c.id)}>
                  <span className="chat-row__photo">
                    <Avatar url={c.avatarUrl} name={c.title} size={36} />
                    {partner && <PresenceDot userId={partner} />}
                  </span>
                  <span className="chat-row__text">
                    <span className="chat-row__title">{c.title}</span>
                    <span className="chat-row__preview">{c.preview || "No messages yet"}</span>
                  </span>
                  {quiet.has(c.id) && <span className="chat-row__quiet muted">Notifications off</span>}
                  {unread > 0 && (
                    <span className="count" aria-label={`${unread} unread`}>
                      {badgeCount(unread)}
                    </span>
                  )}
                </button>
              </li>
            );
          })}
          {shown < chats.length && (
            <li key={`more-${shown}`}>
              <GrowMark onNear={grow} />
            </li>
          )}
        </ul>
      )}
      {notice && <NoticeDialog title={NO_PERMISSION[notice].title} text={NO_PERMISSION[notice].text} onClose={() => setNotice(null)} />}
    </div>
  );
}

function StartForm({ kind, ownEmail, onDone }: { kind: "direct" | "group"; ownEmail: string; onDone: () => void }) {
  const store = useChatStore();
  const [email, setEmail] = useState("");
  const [name, setName] = useState("");
  const [people, setPeople] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const checked = kind === "direct" ? checkDirectChat(email, ownEmail) : checkGroup(name, people, ownEmail);
    if ("error" in checked) return setError(checked.error);
    setBusy(true);
    setError(null);
    try {
      await store.startChat(typeof checked.ok === "string" ? { direct: checked.ok } : { group: checked.ok });
      onDone();
    } catch (failure) {
      setError(failure instanceof ChatError ? failure.message : "Could not start that chat.");
    } finally {
      setBusy(false);
    }
  };

  return (
    <form className="chat-form card" onSubmit={submit} aria-label={kind === "direct" ? "New chat" : "New group"}>
      <h3>{kind === "direct" ? "New chat" : "New group"}</h3>
      {kind === "direct" ? (
        <label className="field">
          Email
          <input type="email" autoFocus placeholder="Enter their email to start a chat" value={email} onChange={(e) => setEmail(e.target.value)} />
        </label>
      ) : (
        <>
          <label className="field">
            Group name
            <input autoFocus value={name} onChange={(e) => setName(e.target.value)} />
          </label>
          <label className="field">
            People
            <input placeholder="Emails, separated by commas" value={people} onChange={(e) => setPeople(e.target.value)} />
          </label>
        </>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="row row--end">
        <button type="button" className="btn btn--small btn--ghost" onClick={onDone}>
          Cancel
        </button>
        <button type="submit" className="btn btn--small btn--primary" disabled={busy}>
          {busy ? "Starting…" : kind === "direct" ? "Start chat" : "Create group"}
        </button>
      </div>
    </form>
  );
}
