import { useEffect, useRef, type RefObject } from "react";

/**
 * While `active`, calls `dismiss` when Escape is pressed or the pointer is
 * pressed outside `inside` (menus, popover cards). Escape goes no further, so
 * that a dialog underneath stays open.
 */
export function useDismiss(inside: RefObject<HTMLElement | null>, active: boolean, dismiss: (how: "escape" | "outside") => void): void {
  const latest = useRef(dismiss);
  latest.current = dismiss;
  useEffect(() => {
    if (!active) return;
    const onPointer = (e: PointerEvent) => {
      if (!inside.current?.contains(e.target as Node)) latest.current("outside");
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      latest.current("escape");
    };
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [active, inside]);
}
