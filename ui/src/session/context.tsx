import { createContext, useContext, useSyncExternalStore, type ReactNode } from "react";
import type { SessionState, SessionStore } from "./store";

const StoreContext = createContext<SessionStore | null>(null);

export function SessionProvider({ store, children }: { store: SessionStore; children: ReactNode }) {
  return <StoreContext.Provider value={store}>{children}</StoreContext.Provider>;
}

export function useSessionStore(): SessionStore {
  const store = useContext(StoreContext);
  if (!store) throw new Error("useSessionStore outside SessionProvider");
  return store;
}

export function useSession(): SessionState {
  const store = useSessionStore();
  return useSyncExternalStore(store.subscribe, () => store.current);
}

const onNetworkChange = (notify: () => void) => {
  window.addEventListener("online", notify);
  window.addEventListener("offline", notify);
  return () => {
    window.removeEventListener("online", notify);
    window.removeEventListener("offline", notify);
  };
};

/**
 * The first words of the offline banner after the connection was lost: the
 * computer's own network is down, or only the team server cannot be reached.
 */
export function useLostConnectionHeadline(): string {
  const networkUp = useSyncExternalStore(onNetworkChange, () => navigator.onLine);
  return networkUp ? "Tallowin can't reach the team server." : "No internet connection.";
}
