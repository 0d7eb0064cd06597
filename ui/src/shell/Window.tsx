// Long lists render a window of their items that grows as the view nears its
// edge, so that opening a list costs the same whatever its length.
import { useEffect, useRef, useState } from "react";

/** How many of `total` items to render: `step` at first, `step` more on each grow. */
export function useGrowingWindow(total: number, step: number): [shown: number, grow: () => void] {
  const [shown, setShown] = useState(step);
  return [Math.min(shown, total), () => setShown((s) => (s < total ? s + step : s))];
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
