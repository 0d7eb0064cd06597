// The open conversation's live signals for the thread: created when a
// conversation opens and stopped when another opens or the thread goes.
import { useEffect, useState, useSyncExternalStore } from "react";
import { useLive } from "./context";
import { ConversationSignals, type ConversationSignalsState } from "./conversationSignals";

const NOTHING: ConversationSignalsState = { typists: [], readUpTo: new Map() };
const noSubscription = () => () => {};

export function useConversationSignals(
  conversationId: string | null,
  user: { userId: string; displayName: string },
): { signals: ConversationSignals | null; state: ConversationSignalsState } {
  const live = useLive();
  const [signals, setSignals] = useState<ConversationSignals | null>(null);
  useEffect(() => {
    if (!conversationId || !live) return setSignals(null);
    const created = new ConversationSignals(
      conversationId,
      user,
      live.topics,
      () => live.memberReads(conversationId),
      (typing) => live.signalTyping(conversationId, typing),
    );
    created.start();
    setSignals(created);
    return () => created.stop();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the user's id is what the signals carry (the backend names them)
  }, [conversationId, live, user.userId]);
  const current = signals?.conversationId === conversationId ? signals : null;
  const state = useSyncExternalStore(current?.subscribe ?? noSubscription, () => current?.current ?? NOTHING);
  return { signals: current, state };
}
