// Where a conversation log is read. A log at its end follows the newest
// message; one the user scrolled up stays where it is, whatever arrives,
// re-renders or is read again above, and counts the messages that came below
// for its "New messages" mark. Logs render a window of their messages that
// grows as the view nears the top, and never shrinks from the top.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";

/** How near its end a log counts as at its end, in pixels. */
export const AT_END_PX = 80;

/**
 * The index of the first message a log renders, `step` from the end at
 * first and `step` more with each `growUp`. Once set it stays on the same
 * message as messages arrive, so the window grows at its end rather than
 * sliding; the message at index `keep` (-1 for none) is always in it.
 */
export function useLogWindow(ids: readonly string[], step: number, keep = -1): { from: number; growUp: () => void } {
  const first = useRef<{ id: string; at: number } | null>(null);
  const latestIds = useRef(ids);
  latestIds.current = ids;
  const [, grew] = useState(0);
  let from: number;
  const anchored = first.current ? ids.indexOf(first.current.id) : -1;
  if (anchored >= 0) from = anchored;
  else if (first.current) from = Math.min(first.current.at, Math.max(0, ids.length - 1));
  else from = Math.max(0, ids.length - step);
  if (keep >= 0 && keep < from) from = Math.max(0, keep - Math.floor(step / 4));
  // The same inputs give the same window: setting it here is safe to repeat.
  if (ids.length > 0) first.current = { id: ids[from]!, at: from };
  const growUp = useCallback(() => {
    const now = first.current;
    if (!now || now.at === 0) return;
    const at = Math.max(0, now.at - step);
    first.current = { id: latestIds.current[at]!, at };
    grew((n) => n + 1);
  }, [step]);
  return { from, growUp };
}

export interface LogMessage {
  id: string;
  /** When it was written, for telling what arrived after what. */
  at: number;
  /** The user's own, being sent: when it appears the log goes to its end. */
  ownNew: boolean;
  /** Someone else's: counts for the "New messages" mark. */
  fromOthers: boolean;
}

/**
 * The reading position of the log in `view`. The first time messages show
 * (`ready`) the log opens at its end, or with `highlight` brought to the
 * middle. Afterwards new messages keep a log at its end there; a log the
 * user scrolled up keeps the messages in view where they are and counts
 * others' new messages in `unseen` until it is back at its end.
 */
export function useReadingPosition(
  view: RefObject<HTMLElement | null>,
  messages: readonly LogMessage[],
  ready: boolean,
  highlight: string | null,
  /** Changes whenever the log renders other messages than before (its window grew). */
  shown: unknown = null,
) {
  const atEnd = useRef(true);
  const opened = useRef(false);
  const newestAt = useRef(-Infinity);
  const known = useRef<ReadonlySet<string>>(new Set());
  const highlighted = useRef<string | null>(null);
  const [unseen, setUnseen] = useState(0);
  const [away, setAway] = useState(false);

  // Before the new messages are on screen: which message is at the top of the view, and how far down.
  const anchor = useRef<{ id: string; top: number } | null>(null);
  const el = view.current;
  if (el && opened.current && !atEnd.current) anchor.current = topMessage(el);

  const toEnd = useCallback(() => {
    const node = view.current;
    if (!node) return;
    node.scrollTop = node.scrollHeight;
    atEnd.current = true;
    setUnseen(0);
    setAway(false);
  }, [view]);

  const stayAtEnd = useCallback(() => {
    const node = view.current;
    if (node && atEnd.current) node.scrollTop = node.scrollHeight;
  }, [view]);

  const onScroll = useCallback(() => {
    const node = view.current;
    if (!node) return;
    const fromEnd = node.scrollHeight - node.scrollTop - node.clientHeight;
    atEnd.current = fromEnd <= AT_END_PX;
    if (atEnd.current) setUnseen(0);
    setAway(fromEnd > node.clientHeight);
  }, [view]);

  useLayoutEffect(() => {
    const node = view.current;
    if (!node || !ready || messages.length === 0) return;
    const newest = messages[messages.length - 1]!;
    const target = highlight && highlighted.current !== highlight ? node.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(highlight)}"]`) : null;
    if (target) {
      highlighted.current = highlight;
      opened.current = true;
      newestAt.current = Math.max(newestAt.current, newest.at);
      known.current = new Set(messages.map((m) => m.id));
      target.scrollIntoView({ block: "center" });
      atEnd.current = false;
      onScroll();
      return;
    }
    if (!opened.current) {
      opened.current = true;
      newestAt.current = newest.at;
      known.current = new Set(messages.map((m) => m.id));
      toEnd();
      return;
    }
    const sentNow = messages.some((m) => m.ownNew && !known.current.has(m.id));
    known.current = new Set(messages.map((m) => m.id));
    const added = newest.at > newestAt.current ? messages.filter((m) => m.at > newestAt.current) : [];
    newestAt.current = Math.max(newestAt.current, newest.at);
    if (sentNow) return toEnd();
    if (atEnd.current) {
      node.scrollTop = node.scrollHeight;
      return;
    }
    // Scrolled up: what the user reads stays where it was.
    const kept = anchor.current && node.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(anchor.current.id)}"]`);
    if (kept) node.scrollTop += offsetIn(node, kept) - anchor.current!.top;
    const more = added.filter((m) => m.fromOthers).length;
    if (more) setUnseen((n) => n + more);
  }, [view, messages, ready, highlight, shown, toEnd, onScroll]);

  // A log whose box changes size (the window, a composer growing) keeps its end in view.
  useEffect(() => {
    const node = view.current;
    if (!node || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(stayAtEnd);
    observer.observe(node);
    return () => observer.disconnect();
  }, [view, stayAtEnd, ready]);

  return { onScroll, stayAtEnd, toEnd, unseen, away, atEnd };
}

/** How far below the log's top edge an element inside it is. */
function offsetIn(log: HTMLElement, el: HTMLElement): number {
  return el.getBoundingClientRect().top - log.getBoundingClientRect().top;
}

/** The first message whose bottom is below the log's top edge, and where it is. */
function topMessage(log: HTMLElement): { id: string; top: number } | null {
  const all = log.querySelectorAll<HTMLElement>("[data-message-id]");
  const edge = log.getBoundingClientRect().top;
  let lo = 0;
  let hi = all.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (all[mid]!.getBoundingClientRect().bottom > edge) {
      found = mid;
      hi = mid - 1;
    } else lo = mid + 1;
  }
  if (found < 0) return null;
  const el = all[found]!;
  return { id: el.dataset.messageId!, top: offsetIn(log, el) };
}
