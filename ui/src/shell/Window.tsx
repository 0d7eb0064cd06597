// Long lists render a window of their items that grows as the view nears its
// edge, so that opening a list costs the same whatever its length.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";

/** How many of `total` items to render: `step` at first, `step` more on each grow. */
export function useGrowingWindow(total: number, step: number): [shown: number, grow: () => void] {
  const [shown, setShown] = useState(step);
  return [Math.min(shown, total), () => setShown((s) => (s < total ? s + step : s))];
}

/**
 * A log that opens at its end (a chat): the newest `step` of `total` items
 * are rendered, and `step` more each time `growUp` is called as the view
 * nears its top, keeping what the user sees in place. The item at index
 * `keep` (-1 for none) is always among them. Returns the first rendered index.
 */
export function useWindowFromEnd(view: RefObject<HTMLElement | null>, total: number, step: number, keep = -1): { from: number; growUp: () => void } {
  const [windowed, grow] = useGrowingWindow(total, step);
  const shown = Math.max(windowed, keep >= 0 ? total - keep + step / 4 : 0);
  const from = Math.max(0, total - shown);
  const keepFromEnd = useRef<number | null>(null);
  useLayoutEffect(() => {
    const el = view.current;
    if (!el || keepFromEnd.current === null) return;
    el.scrollTop = el.scrollHeight - keepFromEnd.current;
    keepFromEnd.current = null;
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `view` is a ref; the scroll is restored when the window grows
  }, [from]);
  const growUp = () => {
    const el = view.current;
    if (!el || from === 0) return;
    keepFromEnd.current = el.scrollHeight - el.scrollTop;
    grow();
  };
  return { from, growUp };
}

// How near its end a log counts as at its end, in pixels.
const AT_END_PX = 80;

/**
 * Whether a log is at its end, kept by its scrolling (`onScroll`), and the
 * log kept there while it is: `stayAtEnd` for content that grew (an image
 * that loaded), and of itself when its box changes size (the window, or a bar
 * beside it: a composer growing, a reply bar), so that the newest messages
 * never slide out of view below. `shown` changes when the log element may
 * have been replaced. Whoever scrolls the log elsewhere sets `atEnd`.
 */
export function useKeepAtEnd(view: RefObject<HTMLElement | null>, shown: unknown) {
  const atEnd = useRef(true);
  const stayAtEnd = useCallback(() => {
    const el = view.current;
    if (el && atEnd.current) el.scrollTop = el.scrollHeight;
  }, [view]);
  const onScroll = useCallback(() => {
    const el = view.current;
    if (el) atEnd.current = el.scrollHeight - el.scrollTop - el.clientHeight <= AT_END_PX;
  }, [view]);
  useEffect(() => {
    const el = view.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(stayAtEnd);
    observer.observe(el);
    return () => observer.disconnect();
  }, [view, stayAtEnd, shown]);
  return { atEnd, onScroll, stayAtEnd };
}

/** An empty mark at a list's edge that calls `onNear` when it comes within reach of the view. */
export function GrowMark({ onNear, reach = 400 }: { onNear: () => void; reach?: number }) {
  const mark = useRef<HTMLDivElement>(null);
  const near = useRef(onNear);
  near.current = onNear;
  useEffect(() => {
    const el = mark.current;
    if (!el || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && near.current(), {
      rootMargin: `${reach}px 0px`,
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [reach]);
  return <div ref={mark} className="grow-mark" aria-hidden="true" />;
}
