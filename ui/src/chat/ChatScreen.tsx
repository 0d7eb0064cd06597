// Team chat in the main shell: the store for the signed-in user, the Chats
// rail and the open thread.
import { useEffect, useRef, useState } from "react";
import "./chat.css";
import { backend, topics } from "../backend";
import { ChatsRail } from "./ChatsRail";
import { ChatProvider } from "./context";
import { loadStartPermissions, type StartPermissions } from "./permissions";
import { TeamLive } from "./live";
import { ChatStore, chatBackend, type ChatUser } from "./store";
import { ThreadView } from "./ThreadView";

export interface TeamChat {
  store: ChatStore;
  live: TeamLive;
}

/**
 * Team chat of the signed-in user: the chat store and its live signals,
 * started while they stay signed in. The badge shows the unread total, and
 * nothing once the user is gone. A new name or picture of the same user
 * (their own edit, or an admin's) goes on with the same store, so the open
 * chat and every draft stay.
 */
export function useTeamChatFor(user: ChatUser | null): TeamChat | null {
  const [chat, setChat] = useState<TeamChat | null>(null);
  // One user object for the signed-in life, which the store and the signals read as they go.
  const current = useRef<ChatUser | null>(null);
  const key = user ? `${user.userId}\n${user.email}` : "";
  useEffect(() => {
    const client = backend();
    const hub = topics();
    if (!user || !client || !hub) return setChat(null);
    const me: ChatUser = { ...user };
    current.current = me;
    const live = new TeamLive(client, me, hub);
    const store = new ChatStore(chatBackend(client, me), me, hub, {
      arrived: (message, names) => void live.arrived(message, names),
      engaged: (conversationId) => live.unread.seen(conversationId),
      counted: (counts, askedAt, whole) => live.counted(counts, askedAt, whole),
      left: (conversationId) => live.unread.forget(conversationId),
    });
    // Until the blocks are known, others' live messages wait (blocking must not fail open).
    const unfollowBlocks = live.blocks.subscribe(() => {
      const blocks = live.blocks.current;
      store.setBlocked(blocks.known ? blocks.people.map((p) => p.userId) : null);
    });
    live.start();
    store.start();
    setChat({ store, live });
    return () => {
      unfollowBlocks();
      store.stop();
      live.stop();
      if (current.current === me) current.current = null;
    };
    // The user's identity is what team chat is for; `key` stands for it.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `key` stands for the user
  }, [key]);
  const displayName = user?.displayName ?? "";
  const avatarUrl = user?.avatarUrl ?? null;
  useEffect(() => {
    const me = current.current;
    if (!me || !chat || (me.displayName === displayName && (me.avatarUrl ?? null) === avatarUrl)) return;
    me.displayName = displayName;
    me.avatarUrl = avatarUrl;
    chat.store.renamed();
  }, [chat, displayName, avatarUrl]);
  // After an outage the socket is renewed (../connection/connection): every
  // topic joins again and the store reads what it missed once joined.
  return chat;
}

/** Who may start chats; null while unknown. Read again when `version` changes. */
export function useStartPermissions(userId: string | null, leadOrAdmin: boolean, version: number): StartPermissions | null {
  const [permissions, setPermissions] = useState<StartPermissions | null>(null);
  useEffect(() => {
    const client = backend();
    if (!userId || !client) return setPermissions(null);
    let alive = true;
    setPermissions(leadOrAdmin ? { direct: true, group: true } : null);
    void loadStartPermissions(client, userId, leadOrAdmin).then((p) => alive && setPermissions(p));
    return () => {
      alive = false;
    };
  }, [userId, leadOrAdmin, version]);
  return permissions;
}

export { ChatProvider, ChatsRail, ThreadView };
