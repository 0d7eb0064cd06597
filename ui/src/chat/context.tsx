import { createContext, useContext, useSyncExternalStore, type ReactNode } from "react";
import type { ChatState, ChatStore } from "./store";

const StoreContext = createContext<ChatStore | null>(null);

export function ChatProvider({ store, children }: { store: ChatStore; children: ReactNode }) {
  return <StoreContext.Provider value={store}>{children}</StoreContext.Provider>;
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
