// A topic followed with the reads that catch up on it: after every join (the
// first too, so that nothing changed between a read and the join is lost)
// the follower reads again; and when the topic has not joined a little while
// after listening (realtime is down while the reads still answer), it reads
// once anyway, and again when the join comes.
import type { TopicListener } from "../live/topics";

export interface Topics {
  listen(topic: string, listener: TopicListener): () => void;
}

/** How long a new follower waits for its topic to join before it reads anyway. */
export const JOIN_WAIT_MS = 3000;

export function followWithCatchUp(
  topics: Topics,
  topic: string,
  follower: { broadcast(event: string, payload: Record<string, unknown>): void; gap(): void },
  waitMs = JOIN_WAIT_MS,
): () => void {
  let joined = false;
  const wait = setTimeout(() => !joined && follower.gap(), waitMs);
  const close = topics.listen(topic, {
    broadcast: (event, payload) => follower.broadcast(event, payload),
    joined: () => {
      joined = true;
      clearTimeout(wait);
      follower.gap();
    },
  });
  return () => {
    clearTimeout(wait);
    close();
  };
}
