// Rows as cards with a cover image and a few fields, and the row panel that
// shows every value of one row beside them.
import { useEffect, useRef, useState } from "react";
import { Cell } from "./cells/Cell";
import { useCellEnv } from "./cells/env";
import { cardText, type LinkLabels } from "./cellText";
import { fileName, isImageName, rowLabel, showsPreviews, textsOf, type VaultColumn, type VaultRow, type VaultTable } from "./model";
import { useEscapeKey } from "./Modal";
import { AUTO_FIELDS } from "./Panels";
import { VaultIcon } from "./VaultIcon";

const PAGE = 60;

/** The first image reference in the files columns that show previews, among `columns`. */
export function coverOf(columns: readonly VaultColumn[], row: VaultRow): string | null {
  for (const column of columns) {
    if (column.kind !== "files" || !showsPreviews(column)) continue;
    const image = textsOf(row.cells[column.id]).find((r) => isImageName(fileName(r)));
    if (image) return image;
  }
  return null;
}

/** A card's fields: the chosen columns with a value, or the first few with one. */
export function cardFields(columns: readonly VaultColumn[], row: VaultRow, chosen: readonly string[] | null, title: string, labels: LinkLabels) {
  const filled = columns
    .filter((c) => chosen === null || chosen.includes(c.id))
    .map((column) => ({ column, text: cardText(column, row.cells[column.id], labels) }))
    .filter((f) => f.text !== "");
  if (chosen !== null) return filled;
  const first = filled.slice(0, AUTO_FIELDS);
  return first[0]?.text === title ? first.slice(1) : first;
}

function Cover({ reference }: { reference: string }) {
  const env = useCellEnv();
  const box = useRef<HTMLSpanElement>(null);
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    const el = box.current;
    if (!el || src) return;
    let alive = true;
    const load = () =>
      env.previews.get(env.path, reference).then(
        (url) => alive && setSrc(url),
        () => undefined,
      );
    if (typeof IntersectionObserver === "undefined") {
      void load();
      return () => void (alive = false);
    }
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && void load());
    observer.observe(el);
    return () => {
      alive = false;
      observer.disconnect();
    };
  }, [env.path, env.previews, reference, src]);
  return (
    <span ref={box} className="vault-card__cover">
      {src ? <img src={src} alt="" /> : <VaultIcon name="image" size={22} />}
    </span>
  );
}

export function Cards({
  table,
  positions,
  chosen,
  openRow,
  highlight,
  editing,
  onToggle,
  onAddRow,
}: {
  table: VaultTable;
  positions: readonly number[];
  chosen: readonly string[] | null;
  openRow: string | null;
  highlight: string | null;
  editing: boolean;
  onToggle: (rowId: string) => void;
  onAddRow: () => void;
}) {
  const env = useCellEnv();
  const [shown, setShown] = useState(PAGE);
  const more = useRef<HTMLDivElement>(null);
  // More cards are drawn as the end of the list comes into view.
  useEffect(() => {
    const el = more.current;
    if (!el || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setShown((n) => n + PAGE));
    observer.observe(el);
    return () => observer.disconnect();
  }, [shown, positions.length]);
  // A row to bring into view is drawn first.
  useEffect(() => {
    const target = highlight ?? openRow;
    const at = target === null ? -1 : positions.findIndex((p) => table.rows[p]!.id === target);
    if (at >= shown) setShown(at + PAGE);
  }, [highlight, openRow, positions, table.rows, shown]);
  useEffect(() => {
    if (highlight) document.getElementById(`card-${highlight}`)?.scrollIntoView({ block: "center" });
  }, [highlight, shown]);

  const coverColumns = chosen === null ? table.columns : table.columns.filter((c) => chosen.includes(c.id));
  return (
    <div className="vault-cards" role="list" aria-label={`${table.name || "Untitled"} rows`}>
      {positions.slice(0, shown).map((p, i) => {
        const row = table.rows[p]!;
        const title = rowLabel(table.columns, row, p);
        const fields = cardFields(table.columns, row, chosen, title, env.labels);
        const cover = coverOf(coverColumns, row);
        return (
          <div
            key={row.id}
            role="listitem"
            id={`card-${row.id}`}
            className={`vault-card${openRow === row.id ? " is-open" : ""}${highlight === row.id ? " is-highlighted" : ""}`}>
            <button type="button" className="vault-card__button" aria-expanded={openRow === row.id} onClick={() => onToggle(row.id)}>
              {cover && <Cover reference={cover} />}
              <span className="vault-card__head">
                <span className="vault-card__no">{i + 1}</span>
                <span className="vault-card__title">{title}</span>
              </span>
              {fields.length > 0 ? (
                <span className="vault-card__fields">
                  {fields.map(({ column, text }) => (
                    <span key={column.id} className="vault-card__field">
                      <span className="vault-card__name">{column.name || "Untitled"}</span>
                      <span className="vault-card__value">{text}</span>
                    </span>
                  ))}
                </span>
              ) : (
                <span className="vault-card__none muted">{chosen === null ? "No values yet" : "No values in the chosen fields"}</span>
              )}
            </button>
          </div>
        );
      })}
      {shown < positions.length && <div ref={more} className="vault-cards__more" aria-hidden="true" />}
      {editing && (
        <div role="listitem" className="vault-card vault-card--add">
          <button type="button" className="vault-card__button" onClick={onAddRow}>
            <VaultIcon name="plus" size={18} /> Add row
          </button>
        </div>
      )}
    </div>
  );
}

export function RowPanel({
  table,
  row,
  number,
  editing,
  onChange,
  onDelete,
  onClose,
}: {
  table: VaultTable;
  row: VaultRow;
  number: number;
  editing: boolean;
  onChange: (columnId: string, value: unknown) => void;
  onDelete: () => void;
  onClose: () => void;
}) {
  const label = rowLabel(table.columns, row, table.rows.indexOf(row));
  useEscapeKey(onClose);
  return (
    <aside className="row-panel" aria-label={label}>
      <header className="row-panel__head">
        <span className="vault-card__no">{number}</span>
        <h2 className="row-panel__title">{label}</h2>
        <button type="button" className="btn btn--ghost btn--icon" aria-label="Close" title="Close" onClick={onClose}>
          ×
        </button>
      </header>
      <dl className="row-panel__fields">
        {table.columns.map((column) => (
          <div key={column.id} className="row-panel__field">
            <dt>{column.name || "Untitled"}</dt>
            <dd>
              <Cell column={column} value={row.cells[column.id]} editing={editing} onChange={(v) => onChange(column.id, v)} />
            </dd>
          </div>
        ))}
      </dl>
      {editing && (
        <button type="button" className="btn btn--danger-ghost btn--small row-panel__delete" onClick={onDelete}>
          <VaultIcon name="trash" size={14} /> Delete row
        </button>
      )}
    </aside>
  );
}
