// Link and links cells: labels that lead to the linked row, the menu that
// picks rows, and "Deleted row" for an id that is no longer there.
import { DELETED_ROW, tableName, targetOf, textsOf, type VaultColumn, type VaultTable } from "../model";
import { VaultIcon } from "../VaultIcon";
import { useCellEnv } from "./env";
import { RowPicker, type RowChoice } from "./RowPicker";

function useTarget(column: VaultColumn): { table: VaultTable | null; labels: ReadonlyMap<string, string> } {
  const env = useCellEnv();
  const id = targetOf(column);
  const table = env.data.tables.find((t) => t.id === id) ?? null;
  return { table, labels: env.labels(column) ?? new Map() };
}

function idsOf(column: VaultColumn, value: unknown): string[] {
  return column.kind === "link" ? (typeof value === "string" && value !== "" ? [value] : []) : textsOf(value);
}

/** The linked rows' labels as buttons that open them. */
export function LinkView({ column, value }: { column: VaultColumn; value: unknown }) {
  const env = useCellEnv();
  const { table, labels } = useTarget(column);
  const title = `Open in ${table?.name || "its table"}`;
  return (
    <span className="link-labels">
      {idsOf(column, value).map((id, i) => {
        const label = labels.get(id);
        return label === undefined || !table ? (
          <span key={`${id}-${i}`} className="link-chip is-deleted">
            {DELETED_ROW}
          </span>
        ) : (
          <button key={`${id}-${i}`} type="button" className="link-chip" title={title} onClick={() => env.goTo(table.id, id)}>
            {label}
          </button>
        );
      })}
    </span>
  );
}

function choicesOf(table: VaultTable, labels: ReadonlyMap<string, string>, leaveOut: ReadonlySet<string>): RowChoice[] {
  return table.rows.filter((r) => !leaveOut.has(r.id)).map((r) => ({ id: r.id, label: labels.get(r.id) ?? "" }));
}

const NONE: ReadonlySet<string> = new Set();

export function LinkEditor({ column, value, onChange }: { column: VaultColumn; value: unknown; onChange: (v: string | null) => void }) {
  const env = useCellEnv();
  const { table, labels } = useTarget(column);
  const label = column.name || "Cell";
  if (!table) return <RowPicker label={label} text="No table to link to" choices={() => []} disabled onPick={() => {}} className="is-empty" />;
  const current = typeof value === "string" && value !== "" ? value : null;
  const shown = current === null ? "—" : (labels.get(current) ?? DELETED_ROW);
  const exists = current !== null && labels.has(current);
  return (
    <span className="link-editor">
      <RowPicker
        label={label}
        title={`Rows of ${tableName(table)}`}
        text={
          <>
            <span>{shown}</span>
            <span aria-hidden="true">▾</span>
          </>
        }
        choices={() => [{ id: null, label: "—" }, ...choicesOf(table, labels, NONE)]}
        className={current === null ? "is-empty" : exists ? "" : "is-deleted"}
        onPick={onChange}
      />
      {exists && (
        <button type="button" className="file-chip__icon" title="Go to this row" aria-label="Go to this row" onClick={() => env.goTo(table.id, current)}>
          <VaultIcon name="open" size={14} />
        </button>
      )}
    </span>
  );
}

export function LinksEditor({ column, value, onChange }: { column: VaultColumn; value: unknown; onChange: (v: string[] | null) => void }) {
  const env = useCellEnv();
  const { table, labels } = useTarget(column);
  const ids = textsOf(value);
  const linked = new Set(ids);
  const remove = (at: number) => {
    const next = ids.filter((_, i) => i !== at);
    onChange(next.length > 0 ? next : null);
  };
  const offered = table ? table.rows.length - new Set(ids.filter((id) => labels.has(id))).size : 0;
  const addText = !table ? "No table to link to" : offered > 0 ? "+ Add a link" : table.rows.length === 0 ? "No rows to link to" : "Every row is linked";
  return (
    <div className="links-editor">
      {ids.map((id, i) => {
        const label = table ? labels.get(id) : undefined;
        return (
          <span key={`${id}-${i}`} className={`link-chip link-chip--edit${label === undefined ? " is-deleted" : ""}`}>
            {label === undefined || !table ? (
              <span>{DELETED_ROW}</span>
            ) : (
              <button type="button" title="Go to this row" onClick={() => env.goTo(table.id, id)}>
                {label}
              </button>
            )}
            <button
              type="button"
              className="link-chip__remove"
              aria-label={`Remove ${label ?? DELETED_ROW}`}
              title="Remove this link"
              onClick={() => remove(i)}>
              <VaultIcon name="close" size={12} />
            </button>
          </span>
        );
      })}
      <RowPicker
        label={`${column.name || "Cell"}: add a link`}
        text={addText}
        choices={() => (table ? choicesOf(table, labels, linked) : [])}
        disabled={offered === 0}
        className="row-picker__add"
        onPick={(id) => id !== null && onChange([...ids, id])}
      />
    </div>
  );
}
