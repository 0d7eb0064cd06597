import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useDismiss } from "./useDismiss";

/** An action, or a choice of several (`checked` marks the current one). */
export type MenuEntry = { label: string; onSelect: () => void; checked?: boolean } | "separator";

/**
 * A button that opens a menu of actions. The menu closes on Escape (focus
 * returns to the button), on a click anywhere outside it, when an item is
 * chosen, and whenever `closeOn` changes (the screen or section it belongs to).
 * Arrow keys move between items.
 */
export function Menu({
  label,
  title,
  icon,
  items,
  closeOn,
  heading,
  note,
  className,
}: {
  label: string;
  title?: string;
  icon: ReactNode;
  /** The entries, or what makes them when the menu opens. */
  items: MenuEntry[] | (() => MenuEntry[]);
  closeOn?: unknown;
  /** A line above the entries, and one below them. */
  heading?: string;
  note?: string;
  /** Added to the button's classes. */
  className?: string;
}) {
  const [open, setOpen] = useState(false);
  const wrap = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => setOpen(false), [closeOn]);

  useEffect(() => {
    if (open) list.current?.querySelector<HTMLButtonElement>("[role^=menuitem]")?.focus();
  }, [open]);
  useDismiss(wrap, open, (how) => {
    setOpen(false);
    if (how === "escape") button.current?.focus();
  });

  const onListKey = (e: KeyboardEvent) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const entries = [...(list.current?.querySelectorAll<HTMLButtonElement>("[role^=menuitem]") ?? [])];
    const at = entries.indexOf(document.activeElement as HTMLButtonElement);
    const next = e.key === "ArrowDown" ? (at + 1) % entries.length : (at - 1 + entries.length) % entries.length;
    entries[next]?.focus();
  };

  return (
    <div className="menu-wrap" ref={wrap}>
      <button
        ref={button}
        type="button"
        className={`btn btn--icon${className ? ` ${className}` : ""}`}
        aria-label={label}
        title={title}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}>
        {icon}
      </button>
      {open && (
        <div className="menu" role="menu" aria-label={label} ref={list} onKeyDown={onListKey}>
          {heading && <p className="menu__heading">{heading}</p>}
          {(typeof items === "function" ? items() : items).map((item, i) =>
            item === "separator" ? (
              <hr key={`separator-${i}`} />
            ) : (
              <button
                key={item.label}
                type="button"
                role={item.checked === undefined ? "menuitem" : "menuitemradio"}
                aria-checked={item.checked}
                className={item.checked ? "is-checked" : undefined}
                onClick={() => {
                  setOpen(false);
                  item.onSelect();
                }}>
                {item.label}
              </button>
            ),
          )}
          {note && <p className="menu__note">{note}</p>}
        </div>
      )}
    </div>
  );
}
