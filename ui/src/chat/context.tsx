import { createContext, useContext, useSyncExternalStore, type ReactNode } from "react";
import type { BlockListState } from "./blockList";
import type { TeamLive } from "./live";
import type { Presence } from "./signals";
import type { ChatState, ChatStore } from "./store";
import type { UnreadState } from "./unreadStore";

const StoreContext = createContext<ChatStore | null>(null);
const LiveContext = createContext<TeamLive | null>(null);

export function ChatProvider({ store, live, children }: { store: ChatStore; live: TeamLive; children: ReactNode }) {
  return (
    <StoreContext.Provider value={store}>
      <LiveContext.Provider value={live}>{children}</LiveContext.Provider>
    </StoreContext.Provider>
  );
}

export function useChatStore(): ChatStore {
  const store = useContext(StoreContext);
  if (!store) throw new Error("useChatStore outside ChatProvider");
  return store;
}

export function useChat(): ChatState {
  const store = useChatStore();
  return useSyncExternalStore(store.subscribe, () => store.current);
}

/** Team chat's live signals, or null outside a signed-in shell with a backend. */
export function useLive(): TeamLive | null {
  return useContext(LiveContext);
}

const NO_UNREAD: UnreadState = { counts: {}, quiet: new Set() };
const NO_BLOCKS: BlockListState = { people: [], error: null, loaded: false };
const noSubscription = () => () => {};

export function useUnread(): UnreadState {
  const live = useLive();
  return useSyncExternalStore(live?.unread.subscribe ?? noSubscription, () => live?.unread.current ?? NO_UNREAD);
}

export function useBlocks(): BlockListState {
  const live = useLive();
  return useSyncExternalStore(live?.blocks.subscribe ?? noSubscription, () => live?.blocks.current ?? NO_BLOCKS);
}

/** Everyone's presence; re-renders when any presence changes. Offline for all without team chat. */
export function usePresence(): (userId: string) => Presence {
  const live = useLive();
  useSyncExternalStore(live?.presence.subscribe ?? noSubscription, () => live?.presence.current ?? 0);
  return live ? live.presence.of : () => "offline";
}
