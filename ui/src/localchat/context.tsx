// The one local chat at the root of the interface: it exists while someone
// is signed in, online or offline, so that it keeps counting and notifying
// whichever shell shows, and it stops when they sign out.
import { createContext, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { backend } from "../backend";
import { watchActivity } from "../chat/presence";
import { UnreadStore } from "../chat/unreadStore";
import type { UnreadState } from "../chat/unreadStore";
import { desktopLocalChat, idleSeconds, isForeground, localChatAvailable, notifyDesktop } from "../desktop";
import { useSession } from "../session/context";
import { backendKeyDirectory } from "./directory";
import { LocalChatState, type LocalChatDeps, type LocalChatView } from "./state";

export interface LocalChat {
  state: LocalChatState;
  /** The user's quiet chats, shared with team chat; local ones are "local:" + chat id. */
  quiet: UnreadStore;
}

const LocalChatContext = createContext<LocalChat | null>(null);

export const quietId = (chat: string) => `local:${chat}`;

function desktopDeps(quiet: UnreadStore): LocalChatDeps {
  const client = backend();
  return {
    core: desktopLocalChat,
    available: localChatAvailable(),
    directory: client ? backendKeyDirectory(client) : null,
    foreground: isForeground,
    notify: (n) => void notifyDesktop(n.title, n.text, n.target, n.person),
    isQuiet: (chat) => quiet.current.quiet.has(quietId(chat)),
  };
}

export function LocalChatRoot({ children }: { children: ReactNode }) {
  const { session, profile, offline } = useSession();
  const [chat, setChat] = useState<LocalChat | null>(null);
  const userId = session?.userId ?? null;
  const name = profile?.displayName || session?.email || "";
  const avatarUrl = profile?.avatarUrl ?? null;

  useEffect(() => {
    if (!userId) return;
    // Team chat keeps its own copy of the same stored set; the page event keeps both current.
    const quiet = new UnreadStore(userId, () => undefined);
    const state = new LocalChatState({ userId, name, offline, avatarUrl }, desktopDeps(quiet));
    quiet.start();
    state.start();
    const stopWatching = watchActivity((activity) => state.setIdle(activity === "idle"), idleSeconds);
    setChat({ state, quiet });
    return () => {
      setChat(null);
      stopWatching();
      quiet.stop();
      state.stop();
    };
    // A new user is a new local chat; name, picture and offline follow below.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a new user is a new local chat; name, picture and offline follow in their own effects
  }, [userId]);

  useEffect(() => chat?.state.setName(name), [chat, name]);
  useEffect(() => chat?.state.setAvatar(avatarUrl), [chat, avatarUrl]);
  useEffect(() => chat?.state.setOffline(offline), [chat, offline]);

  return <LocalChatContext.Provider value={chat}>{children}</LocalChatContext.Provider>;
}

export function useLocalChat(): LocalChat | null {
  return useContext(LocalChatContext);
}

const noSubscription = () => () => {};
const NOTHING = null;

/** The local chat's view, kept current; null while nobody is signed in. */
export function useLocalChatView(): LocalChatView | null {
  const chat = useLocalChat();
  return useSyncExternalStore(chat?.state.subscribe ?? noSubscription, () => chat?.state.current ?? NOTHING);
}

/** The local chats' unread messages, for the badge and the navigation. */
export function useLocalUnreadTotal(): number {
  const chat = useLocalChat();
  return useSyncExternalStore(chat?.state.subscribe ?? noSubscription, () => chat?.state.unreadTotal() ?? 0);
}

const NO_QUIET: UnreadState = { counts: {}, quiet: new Set() };

export function useLocalQuiet(): UnreadState {
  const chat = useLocalChat();
  return useSyncExternalStore(chat?.quiet.subscribe ?? noSubscription, () => chat?.quiet.current ?? NO_QUIET);
}
