// A menu of a table's rows by label, for link cells. Long tables get a search
// field; the menu lists at most a few hundred matches at a time.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from "react";
import { useDismiss } from "../../shell/useDismiss";

export interface RowChoice {
  id: string | null;
  label: string;
}

const SHOWN = 200;
const SEARCH_FROM = 12;
const MENU_HEIGHT = 320;

/**
 * Where the menu shows: fixed to the window below its button (above when
 * there is no room), so that a scroll box around the button never cuts it.
 */
function placeBelow(button: HTMLElement): CSSProperties {
  const r = button.getBoundingClientRect();
  const below = window.innerHeight - r.bottom;
  const width = Math.max(r.width, 240);
  const left = Math.max(8, Math.min(r.left, window.innerWidth - width - 8));
  return below >= Math.min(MENU_HEIGHT, r.top)
    ? { position: "fixed", left, top: r.bottom + 4, width, maxHeight: Math.min(MENU_HEIGHT, below - 12) }
    : { position: "fixed", left, bottom: window.innerHeight - r.top + 4, width, maxHeight: Math.min(MENU_HEIGHT, r.top - 12) };
}

export function RowPicker({
  label,
  title,
  text,
  choices,
  disabled = false,
  onPick,
  className = "",
}: {
  /** The button's accessible name. */
  label: string;
  title?: string;
  /** What the button shows. */
  text: ReactNode;
  /** The rows to offer, worked out when the menu opens. */
  choices: () => readonly RowChoice[];
  disabled?: boolean;
  onPick: (id: string | null) => void;
  className?: string;
}) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [place, setPlace] = useState<CSSProperties>({});
  const wrap = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);

  useDismiss(wrap, open, (how) => {
    setOpen(false);
    if (how === "escape") button.current?.focus();
  });
  useLayoutEffect(() => {
    if (open && button.current) setPlace(placeBelow(button.current));
  }, [open]);
  // The menu stays where it opened: scrolling anything else closes it.
  useEffect(() => {
    if (!open) return;
    const onScroll = (e: Event) => {
      if (!list.current?.contains(e.target as Node)) setOpen(false);
    };
    window.addEventListener("scroll", onScroll, true);
    return () => window.removeEventListener("scroll", onScroll, true);
  }, [open]);
  useEffect(() => {
    if (!open) return;
    setQuery("");
    list.current?.querySelector<HTMLElement>("input, [role=menuitem]")?.focus();
  }, [open]);

  const all = useMemo(() => (open ? choices() : []), [open, choices]);
  const matches = useMemo(() => {
    const q = query.trim().toLowerCase();
    const found = q === "" ? all : all.filter((c) => c.label.toLowerCase().includes(q));
    return found.slice(0, SHOWN);
  }, [all, query]);

  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const items = [...(list.current?.querySelectorAll<HTMLElement>("[role=menuitem]") ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next = e.key === "ArrowDown" ? Math.min(items.length - 1, at + 1) : at <= 0 ? -1 : at - 1;
    if (next < 0) list.current?.querySelector<HTMLInputElement>("input")?.focus();
    else items[next]?.focus();
  };

  return (
    <div className="menu-wrap row-picker" ref={wrap}>
      <button
        ref={button}
        type="button"
        className={`row-picker__button ${className}`}
        aria-label={label}
        title={title}
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => setOpen((v) => !v)}>
        {text}
      </button>
      {open && (
        <div className="menu row-picker__menu" role="menu" aria-label={label} ref={list} onKeyDown={onKey} style={place}>
          {all.length > SEARCH_FROM && (
            <input
              className="input row-picker__search"
              type="search"
              placeholder="Find a row"
              aria-label="Find a row"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
            />
          )}
          {matches.map((choice) => (
            <button
              key={choice.id ?? ""}
              type="button"
              role="menuitem"
              onClick={() => {
                setOpen(false);
                onPick(choice.id);
                button.current?.focus();
              }}>
              {choice.label}
            </button>
          ))}
          {matches.length === 0 && <p className="row-picker__none muted">No rows match.</p>}
        </div>
      )}
    </div>
  );
}
