import { createContext, useContext, useEffect, useRef, useState, useSyncExternalStore, type ReactNode, type RefObject } from "react";
import type { BlockListState } from "./blockList";
import type { TeamLive } from "./live";
import { PRESENCE_LABEL, type Presence } from "./signals";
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
const NO_BLOCKS: BlockListState = { people: [], error: null, loaded: false, known: false };
const noSubscription = () => () => {};

export function useUnread(): UnreadState {
  const live = useLive();
  return useSyncExternalStore(live?.unread.subscribe ?? noSubscription, () => live?.unread.current ?? NO_UNREAD);
}

export function useBlocks(): BlockListState {
  const live = useLive();
  return useSyncExternalStore(live?.blocks.subscribe ?? noSubscription, () => live?.blocks.current ?? NO_BLOCKS);
}

/**
 * A presence lookup without following anyone: what is known of the people
 * followed for the screens (and the user's own activity). For code handed a
 * lookup; places that show someone use usePresenceOf or PresenceDot.
 */
export function usePresence(): (userId: string) => Presence {
  const live = useLive();
  useSyncExternalStore(live?.presence.subscribe ?? noSubscription, () => live?.presence.current ?? 0);
  return live ? live.presence.of : () => "offline";
}

/** Whether `element` is on screen (or near it); always true where the page cannot tell. */
function useOnScreen(element: RefObject<Element | null> | undefined): boolean {
  const [visible, setVisible] = useState(() => !element || typeof IntersectionObserver === "undefined");
  useEffect(() => {
    const node = element?.current;
    if (!node || typeof IntersectionObserver === "undefined") return setVisible(true);
    const observer = new IntersectionObserver((entries) => setVisible(entries.some((e) => e.isIntersecting)), { rootMargin: "200px" });
    observer.observe(node);
    return () => observer.disconnect();
  }, [element]);
  return visible;
}

/**
 * `userId`'s presence, followed while this place is mounted and, with
 * `element`, while that element is on screen: only the people a screen shows
 * are followed.
 */
export function usePresenceOf(userId: string | null, element?: RefObject<Element | null>): Presence {
  const live = useLive();
  const onScreen = useOnScreen(element);
  useEffect(() => {
    if (!live || !userId || !onScreen) return;
    return live.presence.want(userId);
  }, [live, userId, onScreen]);
  useSyncExternalStore(live?.presence.subscribe ?? noSubscription, () => live?.presence.current ?? 0);
  return live && userId ? live.presence.of(userId) : "offline";
}

/** A presence dot with its label, following the person while the dot is on screen. */
export function PresenceDot({ userId }: { userId: string }) {
  const ref = useRef<HTMLSpanElement>(null);
  const presence = usePresenceOf(userId, ref);
  return <span ref={ref} className={`dot dot--${presence}`} role="img" aria-label={PRESENCE_LABEL[presence]} />;
}
