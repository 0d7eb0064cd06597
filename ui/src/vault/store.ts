// The Vault screen's state: which file is open, the Vault as last read or
// saved and the working copy the screen edits, the table shown and whether it
// is being edited, filters per table, and the unsaved-changes guard. One
// store per shell and user; screens read `current` and call its methods.
import { deleteTable as deleteTableData } from "./convert";
import { newTable, newRow, updateTable } from "./edits";
import { parseVaultData, vaultsDiffer, type VaultData, type VaultTable } from "./model";
import type { Filter } from "./view";

export type VaultStatus = "idle" | "loading" | "saving";

export interface FocusRow {
  tableId: string;
  rowId: string;
  /** Grows with every request, so that going to the same row again counts. */
  seq: number;
}

export interface VaultState {
  file: string | null;
  saved: VaultData | null;
  data: VaultData | null;
  status: VaultStatus;
  /** One message line, or empty. */
  error: string;
  selected: string | null;
  /** The id of the table in edit mode; editing shows while that table is shown. */
  editingTable: string | null;
  focusRow: FocusRow | null;
  /** Filters per table id, forgotten whenever a file is opened. */
  filters: Readonly<Record<string, readonly Filter[]>>;
  /** Whether an action waits for the unsaved-changes answer. */
  asking: boolean;
  /** The last save of the working copy failed: a copy elsewhere is offered. */
  saveFailed: boolean;
}

/** The file commands the store uses (the desktop helpers, or fakes in tests). */
export interface VaultFiles {
  create(): Promise<string | null>;
  pick(): Promise<string | null>;
  read(path: string): Promise<unknown>;
  write(path: string, data: VaultData): Promise<void>;
  /** Asks where to keep a copy of the Vault at `path` and prepares it there; null when cancelled. */
  saveCopy(path: string): Promise<{ path: string; attachments: boolean } | null>;
}

export interface VaultDeps {
  files: VaultFiles;
  readStored(key: string): string | null;
  writeStored(key: string, value: string | null): void;
  /** Installs the page-wide unsaved-changes guard, or removes it with null. */
  setCloseGuard(guard: ((action: () => unknown) => void) | null): void;
  newId(): string;
}

export const OPEN_FAILED = "Could not open the Vault file.";
export const SAVE_FAILED = "Could not save the Vault file.";
export const USE_FAILED = "Could not use that file.";
export const ATTACHMENTS_LEFT = "The copy is saved, but some attached files could not be copied next to it.";

/** The performance mark set when a Vault's content has arrived. */
export const VAULT_READ_MARK = "tallowin:vault-read";

export const rememberedKey = (userId: string) => `tallowin.vault-file.${userId}`;

const INITIAL: VaultState = {
  file: null,
  saved: null,
  data: null,
  status: "idle",
  error: "",
  selected: null,
  editingTable: null,
  focusRow: null,
  filters: {},
  asking: false,
  saveFailed: false,
};

function messageOf(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message ? failure.message : fallback;
}

/** The last part of a path: the file's name. */
export function baseName(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] || path;
}

/** The folder part of a path. */
export function folderOf(path: string): string {
  const at = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return at > 0 ? path.slice(0, at) : at === 0 ? path.slice(0, 1) : "";
}

export class VaultStore {
  private state: VaultState;
  private readonly listeners = new Set<() => void>();
  private pendingAction: (() => unknown) | null = null;
  private guardInstalled = false;
  private openSeq = 0;
  private focusSeq = 0;
  private dirtyMemo: { data: VaultData; saved: VaultData; dirty: boolean } | null = null;
  private readonly closeGuard = (action: () => unknown) => this.guard(action);
  private shown = false;

  constructor(
    readonly userId: string,
    private readonly deps: VaultDeps,
  ) {
    this.state = { ...INITIAL, file: deps.readStored(rememberedKey(userId)) };
  }

  get current(): VaultState {
    return this.state;
  }

  /**
   * Whether the Vault screen is what the shell shows. A shell taking over from
   * another (the connection lost or back) starts on the Vault when it showed,
   * so that its work is never left without the question.
   */
  get showing(): boolean {
    return this.shown;
  }

  setShowing(showing: boolean): void {
    this.shown = showing;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Data and saved both present, and their JSON texts differ. */
  get dirty(): boolean {
    const { data, saved } = this.state;
    if (!data || !saved) return false;
    if (data === saved) return false;
    const memo = this.dirtyMemo;
    if (memo && memo.data === data && memo.saved === saved) return memo.dirty;
    const dirty = vaultsDiffer(data, saved);
    this.dirtyMemo = { data, saved, dirty };
    return dirty;
  }

  /** The shown table: the selected one, else the first, else none. */
  get shownTable(): VaultTable | null {
    const tables = this.state.data?.tables ?? [];
    return tables.find((t) => t.id === this.state.selected) ?? tables[0] ?? null;
  }

  get editing(): boolean {
    const shown = this.shownTable;
    return shown !== null && this.state.editingTable === shown.id;
  }

  private set(patch: Partial<VaultState>): void {
    this.state = { ...this.state, ...patch };
    const dirty = this.dirty;
    if (dirty !== this.guardInstalled) {
      this.guardInstalled = dirty;
      this.deps.setCloseGuard(dirty ? this.closeGuard : null);
    }
    for (const listener of this.listeners) listener();
  }

  /** Opens the remembered file when the screen shows and nothing is loaded, pending or failed. */
  autoOpen(): void {
    const { file, data, status, error } = this.state;
    if (file && !data && status === "idle" && !error) void this.open(file);
  }

  async open(path: string): Promise<void> {
    const seq = ++this.openSeq;
    this.set({ status: "loading", error: "" });
    let data: VaultData | null = null;
    let failure = "";
    try {
      data = parseVaultData(await this.deps.files.read(path));
      if (!data) failure = OPEN_FAILED;
    } catch (e) {
      failure = messageOf(e, OPEN_FAILED);
    }
    if (seq !== this.openSeq) return;
    // Benchmarks time the first drawing of the rows from here.
    if (data) globalThis.performance?.mark?.(VAULT_READ_MARK);
    if (data) {
      this.deps.writeStored(rememberedKey(this.userId), path);
      this.set({
        file: path,
        saved: data,
        data,
        status: "idle",
        selected: data.tables[0]?.id ?? null,
        editingTable: null,
        filters: {},
        focusRow: null,
        saveFailed: false,
      });
    } else {
      this.deps.writeStored(rememberedKey(this.userId), null);
      this.set({ file: null, saved: null, data: null, status: "idle", error: failure, editingTable: null });
    }
  }

  /** Creates or picks a file through the guard, then opens it. */
  choose(how: "create" | "pick"): void {
    this.guard(async () => {
      this.set({ error: "" });
      try {
        const path = await (how === "create" ? this.deps.files.create() : this.deps.files.pick());
        if (path === null) return;
        this.set({ saved: null, data: null });
        await this.open(path);
      } catch (e) {
        this.set({ error: messageOf(e, USE_FAILED) });
      }
    });
  }

  /** Saves the working copy as it is now; true when saved or there was nothing to save. */
  async save(): Promise<boolean> {
    const { file, data } = this.state;
    if (!file || !data || !this.dirty) return true;
    if (this.state.status === "saving") return false;
    this.set({ status: "saving", error: "" });
    try {
      await this.deps.files.write(file, data);
    } catch (e) {
      this.set({ status: "idle", error: messageOf(e, SAVE_FAILED), saveFailed: true });
      return false;
    }
    if (this.state.file !== file) return true;
    this.set({ status: "idle", saved: data, saveFailed: false });
    return true;
  }

  /**
   * Saves the working copy as it is now to a new file the user chooses, which
   * then is the open Vault; true once saved there, false when cancelled or failed.
   */
  async saveCopy(): Promise<boolean> {
    const { file, data } = this.state;
    if (!file || !data || this.state.status === "saving") return false;
    this.set({ status: "saving" });
    let copy: { path: string; attachments: boolean } | null;
    try {
      copy = await this.deps.files.saveCopy(file);
      if (copy) await this.deps.files.write(copy.path, data);
    } catch (e) {
      this.set({ status: "idle", error: messageOf(e, SAVE_FAILED) });
      return false;
    }
    if (!copy) {
      this.set({ status: "idle" });
      return false;
    }
    if (this.state.file !== file) return true;
    this.deps.writeStored(rememberedKey(this.userId), copy.path);
    this.set({ status: "idle", file: copy.path, saved: data, saveFailed: false, error: copy.attachments ? "" : ATTACHMENTS_LEFT });
    return true;
  }

  /** Saves, and leaves edit mode once saved. */
  async saveAndFinish(): Promise<void> {
    if (await this.save()) this.set({ editingTable: null });
  }

  discard(): void {
    const { saved, selected } = this.state;
    const exists = saved?.tables.some((t) => t.id === selected) ?? false;
    this.set({ data: saved, selected: exists ? selected : (saved?.tables[0]?.id ?? null), saveFailed: false });
  }

  /** Runs `action` now, or after the unsaved-changes answer when there are unsaved changes. */
  guard(action: () => unknown): void {
    if (!this.dirty) {
      void action();
      return;
    }
    this.pendingAction = action;
    this.set({ asking: true });
  }

  /** The unsaved-changes answer. A failed or cancelled save keeps the question open. */
  async answer(choice: "cancel" | "discard" | "save" | "copy"): Promise<void> {
    const action = this.pendingAction;
    if (choice === "cancel") {
      this.pendingAction = null;
      this.set({ asking: false });
      return;
    }
    if (choice === "save" && !(await this.save())) return;
    if (choice === "copy" && !(await this.saveCopy())) return;
    if (choice === "discard") this.discard();
    this.pendingAction = null;
    this.set({ asking: false });
    if (action) void action();
  }

  /** Changes the working copy. */
  edit(change: (data: VaultData) => VaultData): void {
    const { data } = this.state;
    if (!data) return;
    const next = change(data);
    if (next !== data) this.set({ data: next });
  }

  editTable(tableId: string, change: (table: VaultTable) => VaultTable): void {
    this.edit((data) => updateTable(data, tableId, change));
  }

  select(tableId: string): void {
    this.set({ selected: tableId });
  }

  startEditing(): void {
    const shown = this.shownTable;
    if (shown) this.set({ editingTable: shown.id });
  }

  /** Leaves edit mode through the guard. */
  cancelEditing(): void {
    this.guard(() => this.set({ editingTable: null }));
  }

  addTable(): void {
    const { data } = this.state;
    if (!data) return;
    const table = newTable(data, this.shownTable?.category ?? "", () => this.deps.newId());
    this.set({ data: { ...data, tables: [...data.tables, table] }, selected: table.id, editingTable: table.id });
  }

  /** Deletes a table; the table now at its place (or the last one) is shown. */
  deleteTable(tableId: string): void {
    const { data } = this.state;
    const at = data?.tables.findIndex((t) => t.id === tableId) ?? -1;
    if (!data || at < 0) return;
    const next = deleteTableData(data, tableId);
    const { [tableId]: _dropped, ...filters } = this.state.filters;
    this.set({ data: next, filters, selected: (next.tables[at] ?? next.tables[next.tables.length - 1])?.id ?? null });
  }

  /** Appends an empty row to a table; its id. */
  addRow(tableId: string): string {
    const row = newRow(() => this.deps.newId());
    this.editTable(tableId, (t) => ({ ...t, rows: [...t.rows, row] }));
    return row.id;
  }

  /** Shows a message in the error line; empty clears it. */
  setError(message: string): void {
    this.set({ error: message });
  }

  /** The focus row was brought into view. */
  clearFocus(seq: number): void {
    if (this.state.focusRow?.seq === seq) this.set({ focusRow: null });
  }

  setFilters(tableId: string, filters: readonly Filter[]): void {
    this.set({ filters: { ...this.state.filters, [tableId]: filters } });
  }

  /** Shows a table and brings one of its rows into view. */
  goTo(tableId: string, rowId: string): void {
    this.set({ selected: tableId, focusRow: { tableId, rowId, seq: ++this.focusSeq } });
  }

  newId(): string {
    return this.deps.newId();
  }

  /** The store goes away: the page-wide guard goes with it. */
  dispose(): void {
    if (this.guardInstalled) this.deps.setCloseGuard(null);
    this.guardInstalled = false;
    this.listeners.clear();
  }
}
