// A menu of a table's rows by label, for link cells. Long tables get a search
// field; the menu lists at most a few hundred matches at a time.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useDismiss } from "../../shell/useDismiss";

export interface RowChoice {
  id: string | null;
  label: string;
}

const SHOWN = 200;
const SEARCH_FROM = 12;

export function RowPicker({ label, title, text, choices, disabled = false, onPick, className = "" }: {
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
  const wrap = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);

  useDismiss(wrap, open, (how) => {
    setOpen(false);
    if (how === "escape") button.current?.focus();
  });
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
      <button ref={button} type="button" className={`row-picker__button ${className}`} aria-label={label} title={title}
        aria-haspopup="menu" aria-expanded={open} disabled={disabled} onClick={() => setOpen((v) => !v)}>
        {text}
      </button>
      {open && (
        <div className="menu row-picker__menu" role="menu" aria-label={label} ref={list} onKeyDown={onKey}>
          {all.length > SEARCH_FROM && (
            <input className="input row-picker__search" type="search" placeholder="Find a row" aria-label="Find a row"
              value={query} onChange={(e) => setQuery(e.target.value)} />
          )}
          {matches.map((choice) => (
            <button key={choice.id ?? ""} type="button" role="menuitem" onClick={() => { setOpen(false); onPick(choice.id); button.current?.focus(); }}>
              {choice.label}
            </button>
          ))}
          {matches.length === 0 && <p className="row-picker__none muted">No rows match.</p>}
        </div>
      )}
    </div>
  );
}
