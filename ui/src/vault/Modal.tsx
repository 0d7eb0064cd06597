// A dialog of the Vault screen with its own content: a title, a body and a
// footer. It closes on its buttons, on Escape (unless the image viewer is
// open above it) and on a press on the backdrop; focus moves to its first
// field and goes back to what opened it.
import { useEffect, useId, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";

/** Whether the shared image viewer is open (it takes Escape first). */
export function viewerOpen(): boolean {
  return document.querySelector(".viewer") !== null;
}

// Open dialogs, innermost last: Escape closes the innermost one only.
const open: Array<{ close: () => void }> = [];

function onEscape(e: KeyboardEvent): void {
  if (e.key !== "Escape" || e.defaultPrevented || viewerOpen()) return;
  const top = open[open.length - 1];
  if (!top) return;
  e.preventDefault();
  top.close();
}

/**
 * Calls `onEscape` for Escape while mounted and active, unless a dialog, menu
 * or the image viewer is open above and takes it.
 */
export function useEscapeKey(handler: () => void, active = true): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || viewerOpen() || open.length > 0) return;
      latest.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active]);
}

export function Modal({
  title,
  wide = false,
  onClose,
  children,
  footer,
}: {
  title: string;
  wide?: boolean;
  onClose: () => void;
  children: ReactNode;
  footer: ReactNode;
}) {
  const id = useId();
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const opener = document.activeElement as HTMLElement | null;
    const first = box.current?.querySelector<HTMLElement>("textarea, input, select, button:not(.vault-modal__close)");
    first?.focus();
    return () => opener?.focus?.();
  }, []);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  useEffect(() => {
    const entry = { close: () => onCloseRef.current() };
    if (open.length === 0) window.addEventListener("keydown", onEscape);
    open.push(entry);
    return () => {
      open.splice(open.indexOf(entry), 1);
      if (open.length === 0) window.removeEventListener("keydown", onEscape);
    };
  }, []);

  // Drawn at the end of the page, so that a dialog opened from a grid cell
  // stays when its row scrolls out of the drawn part.
  return createPortal(
    <div className="backdrop" role="presentation" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={box} className={`dialog vault-modal${wide ? " vault-modal--wide" : ""}`} role="dialog" aria-modal="true" aria-labelledby={id}>
        <div className="vault-modal__head">
          <h2 id={id}>{title}</h2>
          <button type="button" className="btn btn--ghost btn--icon vault-modal__close" aria-label="Close" title="Close" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="vault-modal__body">{children}</div>
        <div className="row row--end">{footer}</div>
      </div>
    </div>,
    document.body,
  );
}
