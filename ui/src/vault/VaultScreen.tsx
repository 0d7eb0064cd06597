// The Vault screen: the header with saving and edit mode, the error line
// (with a way to save a copy when a save failed), the welcome panel and the
// shown table. The unsaved-changes question is the shell's (VaultGuard).
import { useEffect, useMemo, useState } from "react";
import { isDesktop, vaultAttach, vaultAttachmentPreview, vaultOpenAttachment, vaultRevealAttachment } from "../desktop";
import { ImageViewer } from "../frame/ImageViewer";
import { ConfirmDialog } from "../shell/Dialogs";
import { EmptyState } from "../shell/Placeholder";
import { CellEnvContext, type CellEnv } from "./cells/env";
import { linkLabels } from "./cellText";
import { categories, tableName, type VaultTable } from "./model";
import { PreviewCache } from "./previews";
import type { VaultStore } from "./store";
import { useVaultState } from "./useVault";
import { TableView } from "./TableView";
import { VaultIcon } from "./VaultIcon";
import { SAVE_COPY } from "./VaultGuard";
import "./vault.css";

export const ONLY_DESKTOP = "Vault is only in the Tallowin desktop app.";

// Previews are kept for the life of the page, per Vault path and reference.
const previews = new PreviewCache(vaultAttachmentPreview);
const attachments = { attach: vaultAttach, open: vaultOpenAttachment, reveal: vaultRevealAttachment };

function EditBar({ store, table, tables }: { store: VaultStore; table: VaultTable; tables: readonly VaultTable[] }) {
  const [confirm, setConfirm] = useState(false);
  const known = useMemo(() => categories(tables), [tables]);
  return (
    <div className="vault-editbar">
      <input
        className="input input--small vault-editbar__name"
        aria-label="Table name"
        placeholder="Untitled"
        value={table.name}
        onChange={(e) => store.editTable(table.id, (t) => ({ ...t, name: e.target.value }))}
      />
      <input
        className="input input--small vault-editbar__category"
        aria-label="Category"
        placeholder="Category"
        title="Tables with the same category are listed together"
        list="vault-categories"
        value={table.category}
        onChange={(e) => store.editTable(table.id, (t) => ({ ...t, category: e.target.value }))}
      />
      <datalist id="vault-categories">
        {known.map((c) => (
          <option key={c} value={c} />
        ))}
      </datalist>
      <button type="button" className="btn btn--small btn--danger-ghost" onClick={() => setConfirm(true)}>
        <VaultIcon name="trash" size={14} /> Delete table
      </button>
      {confirm && (
        <ConfirmDialog
          title="Delete this table?"
          text={`Delete the table "${tableName(table)}"? You can still discard this before you save.`}
          actions={[{ label: "Delete table", danger: true, run: async () => store.deleteTable(table.id) }]}
          onClose={() => setConfirm(false)}
        />
      )}
    </div>
  );
}

export function VaultScreen({ store }: { store: VaultStore }) {
  const state = useVaultState(store);
  const [viewer, setViewer] = useState<{ src: string; name: string } | null>(null);
  const desktop = isDesktop();
  const dirty = store.dirty;
  const table = store.shownTable;
  const editing = store.editing;

  useEffect(() => {
    if (desktop) store.autoOpen();
  }, [desktop, store, state]);

  // Ctrl+S (Cmd+S) saves anywhere on the screen.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.key.toLowerCase() !== "s") return;
      e.preventDefault();
      if (store.dirty) void store.save();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [store]);

  const data = state.data;
  const env = useMemo<CellEnv | null>(
    () =>
      data && state.file
        ? {
            path: state.file,
            tableName: table?.name ?? "",
            data,
            labels: linkLabels(data),
            files: attachments,
            previews,
            showError: (message) => store.setError(message),
            goTo: (tableId, rowId) => store.goTo(tableId, rowId),
            openImage: (src, name) => setViewer({ src, name }),
            newId: () => store.newId(),
          }
        : null,
    [data, state.file, table?.name, store],
  );

  if (!desktop) {
    return (
      <section className="screen">
        <header className="screen__header">
          <h1>Vault</h1>
        </header>
        <div className="screen__body">
          <p className="empty">{ONLY_DESKTOP}</p>
        </div>
      </section>
    );
  }

  const saveTitle = dirty ? "Save (Ctrl+S)" : editing ? "Done editing" : "All changes saved";
  const body = (() => {
    if (state.status === "loading") return <div className="spinner" role="status" aria-label="Opening your Vault" />;
    if (!data || !state.file) {
      return (
        <div className="vault-welcome">
          <span className="empty-state__icon">
            <VaultIcon name="save" size={26} />
          </span>
          <h2>Keep important data on your computer</h2>
          <p>Your Vault is a file on this computer. It is never uploaded to the cloud. Choose where to keep it, or open a Vault file you already have.</p>
          <div className="row">
            <button type="button" className="btn btn--primary" onClick={() => store.choose("create")}>
              Create a Vault file
            </button>
            <button type="button" className="btn" onClick={() => store.choose("pick")}>
              Open a Vault file
            </button>
          </div>
        </div>
      );
    }
    if (!table) {
      return (
        <EmptyState
          icon="vault"
          text="This Vault has no tables yet."
          action={
            <button type="button" className="btn btn--primary" onClick={() => store.addTable()}>
              Create a table
            </button>
          }
        />
      );
    }
    return <TableView key={table.id} store={store} state={state} table={table} editing={editing} />;
  })();

  return (
    <section className="screen vault" aria-label="Vault">
      <header className="screen__header">
        <div className="vault__title">
          <h1>{table ? tableName(table) : "Vault"}</h1>
          {dirty && <span className="vault__unsaved">Unsaved changes</span>}
        </div>
        {state.file && data && (
          <div className="row">
            <button
              type="button"
              className="btn btn--primary vault__save"
              aria-label="Save (Ctrl+S)"
              title={saveTitle}
              disabled={(!dirty && !editing) || state.status === "saving"}
              onClick={() => void store.saveAndFinish()}>
              {dirty && <span className="vault__dot" aria-hidden="true" />}
              {state.status === "saving" ? "Saving…" : "Save"}
            </button>
            {table &&
              (editing ? (
                <button type="button" className="btn" onClick={() => store.cancelEditing()}>
                  Cancel editing
                </button>
              ) : (
                <button type="button" className="btn" onClick={() => store.startEditing()}>
                  <VaultIcon name="edit" size={15} /> Edit table
                </button>
              ))}
          </div>
        )}
      </header>
      {editing && table && data && <EditBar store={store} table={table} tables={data.tables} />}
      {state.error && (
        <div className="vault__error-line">
          <p className="form-error vault__error" role="alert">
            {state.error}
          </p>
          {state.saveFailed && state.file && data && !state.asking && (
            <button type="button" className="btn btn--small" disabled={state.status === "saving"} onClick={() => void store.saveCopy()}>
              {SAVE_COPY}
            </button>
          )}
        </div>
      )}
      <div className="vault__body">{env ? <CellEnvContext.Provider value={env}>{body}</CellEnvContext.Provider> : body}</div>
      {viewer && <ImageViewer src={viewer.src} name={viewer.name} onClose={() => setViewer(null)} />}
    </section>
  );
}
