// Team chat in the main shell: the store for the signed-in user, the Chats
// rail and the open thread.
import { useEffect, useState } from "react";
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
 * nothing once the user is gone.
 */
export function useTeamChatFor(user: ChatUser | null): TeamChat | null {
  const [chat, setChat] = useState<TeamChat | null>(null);
  const key = user ? `${user.userId}\n${user.email}\n${user.displayName}\n${user.avatarUrl ?? ""}` : "";
  useEffect(() => {
    const client = backend();
    const hub = topics();
    if (!user || !client || !hub) return setChat(null);
    const live = new TeamLive(client, user, hub);
    const store = new ChatStore(chatBackend(client, user), user, hub, {
      arrived: (message, names) => void live.arrived(message, names),
      engaged: (conversationId) => live.unread.seen(conversationId),
      counted: (counts, askedAt) => live.counted(counts, askedAt),
    });
    // Until the blocks are known, others' live messages wait (blocking must not fail open).
    const unfollowBlocks = live.blocks.subscribe(() => {
      const blocks = live.blocks.current;
      store.setBlocked(blocks.known ? blocks.people.map((p) => p.userId) : null);
    });
    const unfollowOpen = store.subscribe(() => (live.openConversationId = store.current.openId));
    live.start();
    store.start();
    setChat({ store, live });
    return () => {
      unfollowBlocks();
      unfollowOpen();
      store.stop();
      live.stop();
    };
    // The user's identity is what team chat is for; `key` stands for it.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `key` stands for the user
  }, [key]);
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
