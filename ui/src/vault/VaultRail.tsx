// The "Vault tables" rail: the open file, its tables by category, and the
// buttons to open, create and add.
import { useMemo } from "react";
import { categoryGroups, countText, tableName } from "./model";
import { baseName, folderOf, type VaultStore } from "./store";
import { useVaultState } from "./useVault";
import { VaultIcon } from "./VaultIcon";
import "./vault.css";

export function VaultRail({ store }: { store: VaultStore }) {
  const state = useVaultState(store);
  const data = state.data;
  const shown = store.shownTable;
  const groups = useMemo(() => categoryGroups(data?.tables ?? []), [data]);
  const rows = data?.tables.reduce((sum, t) => sum + t.rows.length, 0) ?? 0;
  return (
    <nav className="vault-rail" aria-label="Vault tables">
      <h2 className="rail__title">Vault tables</h2>
      <div className="vault-file">
        <span className="vault-file__name" title={state.file ?? undefined}>
          {state.file ? baseName(state.file) : "No Vault file open"}
        </span>
        {state.file && (
          <span className="vault-file__folder" title={folderOf(state.file)}>
            {folderOf(state.file)}
          </span>
        )}
        {data && (
          <span className="vault-file__stats">
            <span>{countText(data.tables.length, "table", "tables")}</span> · <span>{countText(rows, "row", "rows")}</span> ·{" "}
            <span>{store.dirty ? "Unsaved changes" : "Saved"}</span>
          </span>
        )}
        <div className="row">
          <button type="button" className="btn btn--small" title="Open another Vault file" onClick={() => store.choose("pick")}>
            Open
          </button>
          <button type="button" className="btn btn--small" title="Create a new Vault file" onClick={() => store.choose("create")}>
            New
          </button>
        </div>
      </div>
      {data && (
        <button type="button" className="btn btn--small btn--block vault-add" title="Add a table to this Vault" onClick={() => store.addTable()}>
          <VaultIcon name="plus" size={14} /> New table
        </button>
      )}
      {groups.map((group) => (
        <div key={group.label.toLowerCase()} className="side-menu vault-rail__group" role="group" aria-label={group.label || "Tables"}>
          {group.label && <h3 className="vault-rail__category">{group.label}</h3>}
          {group.tables.map((t) => (
            <button
              key={t.id}
              type="button"
              className={`side-menu__item${t.id === shown?.id ? " is-active" : ""}`}
              aria-current={t.id === shown?.id ? "true" : undefined}
              onClick={() => store.select(t.id)}>
              <span className="side-menu__label">{tableName(t)}</span>
              <span className="side-menu__hint">{countText(t.rows.length, "row", "rows")}</span>
            </button>
          ))}
        </div>
      ))}
    </nav>
  );
}
