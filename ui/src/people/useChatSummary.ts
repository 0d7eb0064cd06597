import { useEffect, useState } from "react";
import { backend } from "../backend";
import { useConnection } from "../connection/connection";
import { loadChatSummary, type ChatSummary } from "./contacts";

export interface ChatSummaryState {
  /** The last summary loaded for this user; null until the first one. */
  summary: ChatSummary | null;
  /** The last load failed. */
  failed: boolean;
}

/**
 * The own chats and contacts, loaded again whenever `version` grows and when
 * the connection returns. A reload keeps the last summary on screen; a new
 * user starts empty, and a late answer for an earlier user or version is
 * dropped.
 */
export function useChatSummary(userId: string | undefined, version = 0): ChatSummaryState {
  const { epoch } = useConnection();
  const [state, setState] = useState<ChatSummaryState & { userId?: string }>({ summary: null, failed: false });
  useEffect(() => {
    const c = backend();
    if (!c || !userId) return;
    let alive = true;
    loadChatSummary(c).then(
      (summary) => alive && setState({ summary, failed: false, userId }),
      () => alive && setState((s) => ({ summary: s.userId === userId ? s.summary : null, failed: true, userId })),
    );
    return () => {
      alive = false;
    };
  }, [userId, epoch, version]);
  return state.userId === userId ? state : { summary: null, failed: false };
}
