// The Chats rail and screen: the chat-kind switch, the own direct and group
// chats (the same list the profile counts), and the chat that is open.
import { LoadingRows } from "../frame/LoadingRows";
import type { ChatEntry } from "../people/contacts";
import type { ChatSummaryState } from "../people/useChatSummary";
import { Avatar } from "./Avatar";
import { EmptyState } from "./Placeholder";

export type ChatKind = "online" | "local";

const KINDS: Array<{ id: ChatKind; label: string; hint: string }> = [
  { id: "online", label: "Online chats", hint: "Chats over the internet" },
  { id: "local", label: "Local chats", hint: "Chats with people on this network, without internet" },
];

/** "Online chats" and "Local chats": the current one is marked, either can be chosen. */
export function ChatKindTabs({ kind, onKind }: { kind: ChatKind; onKind: (kind: ChatKind) => void }) {
  return (
    <div className="tabs" role="tablist" aria-label="Kind of chat">
      {KINDS.map((k) => (
        <button key={k.id} type="button" role="tab" className={`tab${k.id === kind ? " is-active" : ""}`} title={k.hint}
          aria-selected={k.id === kind} onClick={() => onKind(k.id)}>{k.label}</button>
      ))}
    </div>
  );
}

export function ChatsRail({ kind, onKind, list, chats, open, onOpen, onRetry }: {
  kind: ChatKind;
  onKind: (kind: ChatKind) => void;
  list: "chats" | "rooms";
  chats: ChatSummaryState;
  open: string | null;
  onOpen: (conversationId: string) => void;
  onRetry: () => void;
}) {
  const content = (() => {
    if (list === "rooms") return <p className="rail__empty muted">Rooms are not in this version of Tallowin yet.</p>;
    if (kind === "local") return <p className="rail__empty muted">No local chats yet.</p>;
    const { summary, failed } = chats;
    if (!summary && failed) {
      return (
        <div className="rail__empty">
          <p className="form-error" role="alert">Could not load your chats.</p>
          <button type="button" className="btn btn--small" onClick={onRetry}>Try again</button>
        </div>
      );
    }
    if (!summary) return <LoadingRows />;
    if (summary.chats.length === 0) return <p className="rail__empty muted">No conversations yet.</p>;
    return (
      <ul className="chat-list" aria-label="Conversations">
        {summary.chats.map((chat) => (
          <li key={chat.id}>
            <button type="button" className={`chat-list__item${chat.id === open ? " is-active" : ""}`}
              aria-current={chat.id === open ? "true" : undefined} onClick={() => onOpen(chat.id)}>
              <Avatar url={chat.avatarUrl} name={chat.title} size={32} />
              <span className="chat-list__text">
                <span className="chat-list__title">{chat.title}</span>
                <span className="chat-list__detail">{chat.kind === "group" ? "Group chat" : "Direct chat"}</span>
              </span>
            </button>
          </li>
        ))}
      </ul>
    );
  })();
  return (
    <div className="rail__stack">
      {list === "chats" && <ChatKindTabs kind={kind} onKind={onKind} />}
      <h2 className="rail__title">{list === "rooms" ? "Rooms" : kind === "local" ? "Local chats" : "Conversations"}</h2>
      {content}
    </div>
  );
}

/** The open chat, or the invitation to open one. */
export function ChatsScreen({ chat }: { chat: ChatEntry | null }) {
  return (
    <section className="screen">
      <header className="screen__header"><h1>{chat ? chat.title : "Chats"}</h1></header>
      <div className="screen__body">
        <EmptyState icon="chats" text={chat ? "Team chat messages are not in this version of Tallowin yet." : "Choose a conversation to start chatting."} />
      </div>
    </section>
  );
}
