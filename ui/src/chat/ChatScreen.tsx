// Team chat in the main shell: the store for the signed-in user, the Chats
// rail and the open thread.
import { useEffect, useState } from "react";
import "./chat.css";
import { backend, openChannel } from "../backend";
import { useConnection } from "../connection/connection";
import { ChatsRail } from "./ChatsRail";
import { ChatProvider } from "./context";
import { loadStartPermissions, type StartPermissions } from "./permissions";
import { ChatStore, chatBackend, type ChatUser } from "./store";
import { ThreadView } from "./ThreadView";

/** The chat store of the signed-in user, started while they stay signed in. */
export function useChatStoreFor(user: ChatUser | null): ChatStore | null {
  const [store, setStore] = useState<ChatStore | null>(null);
  const { epoch } = useConnection();
  const key = user ? `${user.userId}\n${user.email}\n${user.displayName}` : "";
  useEffect(() => {
    const client = backend();
    if (!user || !client) return setStore(null);
    const created = new ChatStore(chatBackend(client, user), user, openChannel);
    created.start();
    setStore(created);
    return () => created.stop();
    // The user's identity is what the store is for; `key` stands for it.
  }, [key]);
  // The backend is reachable again: read everything anew.
  useEffect(() => {
    if (epoch > 0) store?.refresh();
  }, [epoch, store]);
  return store;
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
