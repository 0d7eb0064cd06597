// The panels above the rows: filters, duplicates, and the card fields.
import { duplicatesStatus, type DuplicateGroups } from "./duplicates";
import type { VaultColumn } from "./model";
import { Modal } from "./Modal";
import { operatorsFor, takesValue, type Filter } from "./view";
import { VaultIcon } from "./VaultIcon";

/** A filter on the first column with its default operator. */
export function firstFilter(columns: readonly VaultColumn[], id: string): Filter | null {
  const first = columns[0];
  return first ? { id, columnId: first.id, op: operatorsFor(first.kind)[0]!.id, value: "" } : null;
}

export function FilterPanel({
  columns,
  filters,
  onChange,
  newId,
}: {
  columns: readonly VaultColumn[];
  filters: readonly Filter[];
  onChange: (filters: Filter[]) => void;
  newId: () => string;
}) {
  const update = (id: string, change: Partial<Filter>) => onChange(filters.map((f) => (f.id === id ? { ...f, ...change } : f)));
  const add = () => {
    const filter = firstFilter(columns, newId());
    if (filter) onChange([...filters, filter]);
  };
  return (
    <section className="vault-panel" aria-label="Filters">
      {filters.length === 0 && <p className="vault-panel__note">No filters yet. Add one to show only the rows you need.</p>}
      {filters.map((filter, i) => {
        const column = columns.find((c) => c.id === filter.columnId);
        const ops = column ? operatorsFor(column.kind) : [];
        const inputType = column?.kind === "number" ? "number" : column?.kind === "date" ? "date" : "text";
        return (
          <div key={filter.id} className="filter-line">
            <span className="filter-line__word">{i === 0 ? "Where" : "and"}</span>
            <select
              className="input input--small"
              aria-label="Column"
              value={column ? filter.columnId : ""}
              onChange={(e) => {
                const next = columns.find((c) => c.id === e.target.value);
                if (next) update(filter.id, { columnId: next.id, op: operatorsFor(next.kind)[0]!.id, value: "" });
              }}>
              {!column && <option value="">Deleted column</option>}
              {columns.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.name || "Untitled"}
                </option>
              ))}
            </select>
            <select
              className="input input--small"
              aria-label="Condition"
              value={filter.op}
              disabled={!column}
              onChange={(e) => update(filter.id, { op: e.target.value })}>
              {!ops.some((o) => o.id === filter.op) && <option value={filter.op}>{filter.op}</option>}
              {ops.map((o) => (
                <option key={o.id} value={o.id}>
                  {o.label}
                </option>
              ))}
            </select>
            <span className="filter-line__end">
              {column && takesValue(filter.op) && (
                <input
                  className="input input--small filter-line__value"
                  type={inputType}
                  placeholder="Value"
                  aria-label="Value"
                  value={filter.value}
                  onChange={(e) => update(filter.id, { value: e.target.value })}
                />
              )}
              <button
                type="button"
                className="file-chip__icon"
                aria-label="Remove filter"
                title="Remove filter"
                onClick={() => onChange(filters.filter((f) => f.id !== filter.id))}>
                <VaultIcon name="close" size={14} />
              </button>
            </span>
          </div>
        );
      })}
      <div className="row">
        <button type="button" className="btn btn--small vault-add" disabled={columns.length === 0} onClick={add}>
          <VaultIcon name="plus" size={14} /> Filter
        </button>
        <button type="button" className="btn btn--ghost btn--small" disabled={filters.length === 0} onClick={() => onChange([])}>
          Clear filters
        </button>
      </div>
    </section>
  );
}

/** Chips that choose columns: "All" (or "Automatic") and one per column. */
function ColumnChips({
  columns,
  chosen,
  allLabel,
  onAll,
  onColumn,
}: {
  columns: readonly VaultColumn[];
  chosen: readonly string[] | null;
  allLabel: string;
  onAll: () => void;
  onColumn: (id: string) => void;
}) {
  return (
    <div className="chips vault-chips">
      <button type="button" className="chip-toggle" aria-pressed={chosen === null} onClick={onAll}>
        {allLabel}
      </button>
      {columns.map((c) => (
        <button key={c.id} type="button" className="chip-toggle" aria-pressed={chosen?.includes(c.id) ?? false} onClick={() => onColumn(c.id)}>
          {c.name || "Untitled"}
        </button>
      ))}
    </div>
  );
}

/**
 * The duplicates panel. `chosen` lists the compared columns; all of them
 * chosen shows as "All columns".
 */
export function DuplicatesPanel({
  columns,
  chosen,
  groups,
  onChoose,
  onClose,
}: {
  columns: readonly VaultColumn[];
  chosen: readonly string[];
  groups: DuplicateGroups;
  onChoose: (ids: string[]) => void;
  onClose: () => void;
}) {
  const all = columns.length > 0 && columns.every((c) => chosen.includes(c.id));
  const toggle = (id: string) => {
    if (all) return onChoose([id]);
    onChoose(chosen.includes(id) ? chosen.filter((c) => c !== id) : columns.filter((c) => c.id === id || chosen.includes(c.id)).map((c) => c.id));
  };
  return (
    <section className="vault-panel" aria-label="Duplicates">
      <div className="vault-panel__line">
        <span className="filter-line__word">Rows with the same</span>
        <ColumnChips columns={columns} chosen={all ? null : chosen} allLabel="All columns" onAll={() => onChoose(columns.map((c) => c.id))} onColumn={toggle} />
      </div>
      <div className="vault-panel__line">
        <p className="vault-panel__note" role="status">
          {duplicatesStatus(chosen.filter((id) => columns.some((c) => c.id === id)).length, groups)}
        </p>
        <button type="button" className="btn btn--ghost btn--small" onClick={onClose}>
          Show all rows
        </button>
      </div>
    </section>
  );
}

export const AUTO_FIELDS = 4;

export function CardFieldsDialog({
  columns,
  chosen,
  onChoose,
  onClose,
}: {
  columns: readonly VaultColumn[];
  chosen: readonly string[] | null;
  onChoose: (ids: string[] | null) => void;
  onClose: () => void;
}) {
  const status =
    chosen === null
      ? `Cards show the first ${AUTO_FIELDS} filled-in values. Pick columns to choose them yourself.`
      : chosen.length === 0
        ? "Cards show only their title. Click a card to see all its values."
        : "Cards show the chosen columns, in table order, when they have a value.";
  const toggle = (id: string) => {
    const now = chosen ?? [];
    onChoose(now.includes(id) ? now.filter((c) => c !== id) : columns.filter((c) => c.id === id || now.includes(c.id)).map((c) => c.id));
  };
  return (
    <Modal
      title="Show on cards"
      onClose={onClose}
      footer={
        <button type="button" className="btn btn--primary" onClick={onClose}>
          Done
        </button>
      }>
      <ColumnChips columns={columns} chosen={chosen} allLabel="Automatic" onAll={() => onChoose(null)} onColumn={toggle} />
      <p className="vault-panel__note">{status} Remembered for this table on this computer.</p>
    </Modal>
  );
}
