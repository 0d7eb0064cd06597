// Tests' stand-in for the page's topics (see topics.ts): what was sent and
// tracked, which topics are open, and broadcasts, presence and joins that the
// test delivers. Only tests import it.
import type { PresenceState, TopicListener } from "./topics";

export function fakeTopics() {
  const listeners = new Map<string, Set<TopicListener>>();
  const sent: Array<{ topic: string; event: string; payload: unknown }> = [];
  const tracked: Array<{ topic: string; payload: unknown }> = [];
  const closed: string[] = [];
  const topics = {
    listen(topic: string, listener: TopicListener) {
      (listeners.get(topic) ?? listeners.set(topic, new Set()).get(topic)!).add(listener);
      return () => {
        listeners.get(topic)?.delete(listener);
        if (!listeners.get(topic)?.size) listeners.delete(topic);
        closed.push(topic);
      };
    },
    send: (topic: string, event: string, payload: Record<string, unknown>) => void sent.push({ topic, event, payload }),
    track: (topic: string, payload: Record<string, unknown>) => void tracked.push({ topic, payload }),
  };
  const each = (topic: string) => [...(listeners.get(topic) ?? [])];
  return {
    topics,
    sent,
    tracked,
    closed,
    open: () => [...listeners.keys()],
    deliver: (topic: string, event: string, payload: Record<string, unknown>) => each(topic).forEach((l) => l.broadcast?.(event, payload)),
    join: (topic: string, again: boolean) => each(topic).forEach((l) => l.joined?.(again)),
    setPresence: (topic: string, state: PresenceState) => each(topic).forEach((l) => l.presence?.(state)),
  };
}
