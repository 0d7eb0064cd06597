// The Chats rail and screen in the shell: the chat-kind switch, then team
// chat (the conversation list and the open thread) or local chats.
import { ChatsRail as TeamChatsRail, ThreadView } from "../chat/ChatScreen";
import type { StartPermissions } from "../chat/permissions";
import { LocalChatList } from "../localchat/LocalChatList";
import { badgeCount } from "../session/model";
import { Placeholder } from "./Placeholder";

export type ChatKind = "online" | "local";

const KINDS: Array<{ id: ChatKind; label: string; hint: string }> = [
  { id: "online", label: "Online chats", hint: "Chats over the internet" },
  { id: "local", label: "Local chats", hint: "Chats with people on this network, without internet" },
];

/** "Online chats" and "Local chats": the current one is marked, either can be chosen. */
export function ChatKindTabs({
  kind,
  onKind,
  unread = {},
}: {
  kind: ChatKind;
  onKind: (kind: ChatKind) => void;
  /** Unread messages of each kind. */
  unread?: Partial<Record<ChatKind, number>>;
}) {
  return (
    <div className="tabs" role="tablist" aria-label="Kind of chat">
      {KINDS.map((k) => (
        <button
          key={k.id}
          type="button"
          role="tab"
          className={`tab${k.id === kind ? " is-active" : ""}`}
          title={k.hint}
          aria-selected={k.id === kind}
          onClick={() => onKind(k.id)}>
          {k.label}
          {(unread[k.id] ?? 0) > 0 && (
            <span className="count tab__count" aria-label={`${unread[k.id]} unread`}>
              {badgeCount(unread[k.id]!)}
            </span>
          )}
        </button>
      ))}
    </div>
  );
}

export function ChatsRail({
  kind,
  onKind,
  teamChat,
  ownEmail,
  permissions,
  unread = {},
}: {
  kind: ChatKind;
  onKind: (kind: ChatKind) => void;
  /** Whether team chat is there: a backend is configured and someone signed in. */
  teamChat: boolean;
  ownEmail: string;
  permissions: StartPermissions | null;
  unread?: Partial<Record<ChatKind, number>>;
}) {
  return (
    <div className="rail__stack">
      <ChatKindTabs kind={kind} onKind={onKind} unread={unread} />
      {kind === "local" ? (
        <LocalChatList />
      ) : teamChat ? (
        <TeamChatsRail ownEmail={ownEmail} permissions={permissions} />
      ) : (
        <p className="rail__empty muted">No team server is configured for this copy of Tallowin.</p>
      )}
    </div>
  );
}

/** The open conversation, or the invitation to open one. */
export function ChatsScreen({ teamChat, me, ownName }: { teamChat: boolean; me: string; ownName: string }) {
  if (!teamChat) return <Placeholder icon="chats" title="Chats" text="No team server is configured for this copy of Tallowin." />;
  return <ThreadView me={me} ownName={ownName} />;
}
