// A column's header: its name and sort button, and in edit mode the name
// field, the kind menu, delete, and the kind's own controls (image previews,
// the linked table, the sub-table's columns).
import { useState } from "react";
import { newColumn, setPreview } from "./edits";
import { KINDS, LINK_KINDS, showsPreviews, SUB_KINDS, subColumnsOf, tableName, targetOf, type VaultColumn, type VaultData } from "./model";
import { Modal } from "./Modal";
import type { Sort } from "./view";
import { VaultIcon } from "./VaultIcon";

export interface ColumnActions {
  sort(columnId: string): void;
  rename(columnId: string, name: string): void;
  remove(columnId: string): void;
  changeKind(columnId: string, kind: string): void;
  changeTarget(columnId: string, target: string): void;
  setPreview(columnId: string, on: boolean): void;
  setSubColumns(columnId: string, columns: VaultColumn[]): void;
  newId(): string;
}

/** What a password column is told about how its values are kept. */
export const PASSWORD_HELP = "Stored unencrypted in the Vault file.";
const PASSWORD_TITLE = "Passwords are stored unencrypted in the Vault file: anyone who can read the file can read them.";

const PREVIEW_ON = "Images show a preview. Click to list them by name only.";
const PREVIEW_OFF = "Images are listed by name only. Click to show a preview of each image.";

export function PreviewSwitch({ on, onChange }: { on: boolean; onChange: (on: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label="Image previews"
      title={on ? PREVIEW_ON : PREVIEW_OFF}
      className={`chip-toggle${on ? " is-on" : ""}`}
      onClick={() => onChange(!on)}>
      <VaultIcon name="image" size={14} /> Previews
    </button>
  );
}

function KindMenu({
  label,
  kinds,
  value,
  onChange,
}: {
  label: string;
  kinds: ReadonlyArray<{ id: string; label: string }>;
  value: string;
  onChange: (kind: string) => void;
}) {
  const known = kinds.some((k) => k.id === value);
  return (
    <select className="input input--small" aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
      {!known && <option value={value}>{value}</option>}
      {kinds.map((k) => (
        <option key={k.id} value={k.id}>
          {k.label}
        </option>
      ))}
    </select>
  );
}

function SubColumnsDialog({ column, actions, onClose }: { column: VaultColumn; actions: ColumnActions; onClose: () => void }) {
  const subs = subColumnsOf(column);
  const set = (next: VaultColumn[]) => actions.setSubColumns(column.id, next);
  const update = (id: string, change: (c: VaultColumn) => VaultColumn) => set(subs.map((c) => (c.id === id ? change(c) : c)));
  return (
    <Modal
      title={`Columns in ${column.name || "Untitled"}`}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn vault-add" onClick={() => set([...subs, newColumn(subs, () => actions.newId())])}>
            <VaultIcon name="plus" size={14} /> Column
          </button>
          <button type="button" className="btn btn--primary" onClick={onClose}>
            Done
          </button>
        </>
      }>
      {subs.length === 0 ? (
        <p className="vault-empty-line">No columns yet.</p>
      ) : (
        <ul className="subcolumns">
          {subs.map((sub) => (
            <li key={sub.id} className="subcolumns__item">
              <input
                className="input input--small"
                aria-label="Column name"
                value={sub.name}
                onChange={(e) => update(sub.id, (c) => ({ ...c, name: e.target.value }))}
              />
              <KindMenu
                label={`Type of ${sub.name || "Untitled"}`}
                kinds={SUB_KINDS}
                value={sub.kind}
                onChange={(kind) => update(sub.id, (c) => (c.kind === kind ? c : { id: c.id, name: c.name, kind }))}
              />
              {sub.kind === "files" && <PreviewSwitch on={showsPreviews(sub)} onChange={(on) => update(sub.id, (c) => setPreview(c, on))} />}
              <button
                type="button"
                className="file-chip__icon"
                aria-label={`Delete column ${sub.name || "Untitled"}`}
                title="Delete column"
                onClick={() => set(subs.filter((c) => c.id !== sub.id))}>
                <VaultIcon name="trash" size={14} />
              </button>
            </li>
          ))}
        </ul>
      )}
    </Modal>
  );
}

export function ColumnHeader({
  column,
  data,
  editing,
  sort,
  rowCount,
  actions,
}: {
  column: VaultColumn;
  data: VaultData;
  editing: boolean;
  sort: Sort | null;
  rowCount: number;
  actions: ColumnActions;
}) {
  const [subOpen, setSubOpen] = useState(false);
  const name = column.name || "Untitled";
  const ascending = sort?.columnId === column.id && sort.direction === "asc";
  const sorted = sort?.columnId === column.id ? sort.direction : null;
  const sortButton = (
    <button
      type="button"
      className={`sort-button${sorted ? " is-sorted" : ""}`}
      aria-label={`Sort by ${name}`}
      title={ascending ? "Sort descending" : "Sort ascending"}
      disabled={rowCount < 2 || column.kind === "password"}
      onClick={() => actions.sort(column.id)}>
      <VaultIcon name={sorted === "asc" ? "sortUp" : sorted === "desc" ? "sortDown" : "sort"} size={14} />
    </button>
  );
  if (!editing) {
    return (
      <span className="column-head">
        <span className="column-head__name" title={column.kind === "password" ? `${name}: ${PASSWORD_TITLE}` : name}>
          {name}
        </span>
        {sortButton}
      </span>
    );
  }
  const target = targetOf(column);
  const targetExists = data.tables.some((t) => t.id === target);
  const subs = subColumnsOf(column);
  return (
    <div className="column-edit">
      <div className="column-edit__line">
        <input
          className="input input--small column-edit__name"
          aria-label="Column name"
          placeholder="Untitled"
          value={column.name}
          onChange={(e) => actions.rename(column.id, e.target.value)}
        />
        {sortButton}
        <button type="button" className="file-chip__icon" aria-label={`Delete column ${name}`} title="Delete column" onClick={() => actions.remove(column.id)}>
          <VaultIcon name="trash" size={14} />
        </button>
      </div>
      <div className="column-edit__line">
        <KindMenu label={`Type of ${name}`} kinds={KINDS} value={column.kind} onChange={(kind) => actions.changeKind(column.id, kind)} />
        {column.kind === "files" && <PreviewSwitch on={showsPreviews(column)} onChange={(on) => actions.setPreview(column.id, on)} />}
        {column.kind === "subtable" && (
          <button type="button" className="btn btn--small" onClick={() => setSubOpen(true)}>
            Columns ({subs.length})
          </button>
        )}
      </div>
      {column.kind === "password" && (
        <p className="column-edit__hint" title={PASSWORD_TITLE}>
          {PASSWORD_HELP}
        </p>
      )}
      {LINK_KINDS.has(column.kind) && (
        <div className="column-edit__line">
          <select
            className="input input--small"
            aria-label="Table this column links to"
            title="Table this column links to"
            value={targetExists ? target! : ""}
            onChange={(e) => e.target.value && actions.changeTarget(column.id, e.target.value)}>
            {!targetExists && <option value="">Choose a table</option>}
            {data.tables.map((t) => (
              <option key={t.id} value={t.id}>
                → {tableName(t)}
              </option>
            ))}
          </select>
        </div>
      )}
      {subOpen && <SubColumnsDialog column={column} actions={actions} onClose={() => setSubOpen(false)} />}
    </div>
  );
}
