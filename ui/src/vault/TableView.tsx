// The shown table: its toolbar (search, filters, duplicates, repeated
// values, cards, fit to width), the filter and duplicates panels, and the
// rows as a grid or as cards with the row panel.
import { useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { ConfirmDialog } from "../shell/Dialogs";
import { Cards, RowPanel } from "./Cards";
import { ColumnHeader, type ColumnActions } from "./ColumnHeader";
import { changeKind, kindChangeClearsItems, setSubColumns } from "./convert";
import { duplicateGroups, repeatedValues } from "./duplicates";
import { changeTarget, deleteColumn, moveItem, newColumn, setCell, setPreview, updateColumn } from "./edits";
import { Grid, type RowActions, type ScrollRequest } from "./Grid";
import { VaultIcon } from "./VaultIcon";
import type { VaultColumn, VaultTable } from "./model";
import { CardFieldsDialog, DuplicatesPanel, FilterPanel, firstFilter } from "./Panels";
import { readCardFields, readCards, readFit, readMarkRepeated, writeCardFields, writeCards, writeFit, writeMarkRepeated } from "./prefs";
import type { VaultState, VaultStore } from "./store";
import { tableIndex } from "./tableIndex";
import { rowGripsShown, sortPositions, takesValue, visibleRows, type Filter, type Sort } from "./view";

const NO_FILTERS: readonly Filter[] = [];
const HIGHLIGHT_MS = 2000;

const REPEATED_ON = "This table marks values that also appear in another row of the same column. Click to turn this off for this table.";
const REPEATED_OFF = "This table does not mark repeated values. Click to mark values that also appear in another row of the same column.";
const CARDS_ON = "Rows show as cards; click one to see all its values. Click to show the table instead.";
const CARDS_OFF = "Click to show rows as cards. This is remembered for this table.";
const FIT_ON = "Columns fit the page and long values wrap. Click to keep each value on one line and scroll sideways.";
const FIT_OFF = "Each value stays on one line and wide tables scroll sideways. Click to fit columns to the page.";

function ToolSwitch({
  label,
  text,
  title,
  on,
  disabled = false,
  count,
  icon,
  onClick,
}: {
  label: string;
  text: string;
  title: string;
  on: boolean;
  disabled?: boolean;
  count?: number | null;
  icon: string;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      className={`tool-switch${on ? " is-on" : ""}`}
      aria-pressed={on}
      aria-label={label}
      title={title}
      disabled={disabled}
      onClick={onClick}>
      <VaultIcon name={icon} size={15} />
      <span className="tool-switch__text">{text}</span>
      {count ? <span className="tool-switch__count">{count}</span> : null}
    </button>
  );
}

export function TableView({ store, state, table, editing }: { store: VaultStore; state: VaultState; table: VaultTable; editing: boolean }) {
  const data = state.data!;
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<Sort | null>(null);
  const [dupColumns, setDupColumns] = useState<string[] | null>(null);
  const [openRow, setOpenRow] = useState<string | null>(null);
  const [highlight, setHighlight] = useState<string | null>(null);
  const [filterOpen, setFilterOpen] = useState(false);
  const [cards, setCards] = useState(() => readCards(table.id));
  const [chosenFields, setChosenFields] = useState(() => readCardFields(table.id));
  const [fieldsOpen, setFieldsOpen] = useState(false);
  const [markRepeated, setMarkRepeated] = useState(() => readMarkRepeated(table.id));
  const [fit, setFit] = useState(readFit);
  const [scroll, setScroll] = useState<ScrollRequest | null>(null);
  const [kindChange, setKindChange] = useState<{ column: VaultColumn; kind: string } | null>(null);
  const scrollSeq = useRef(0);
  const requestScroll = (request: { to: "row"; rowId: string } | { to: "end" | "right" }) =>
    setScroll({ ...request, seq: ++scrollSeq.current } as ScrollRequest);

  const filters = state.filters[table.id] ?? NO_FILTERS;
  const index = useMemo(() => tableIndex(data, table), [data, table]);
  const groups = useMemo(() => (dupColumns ? duplicateGroups(table, index, dupColumns) : null), [table, index, dupColumns]);
  const view = useMemo(
    () => visibleRows({ table, index, filters, search, sort, editing, groups: groups?.groupOf ?? null }),
    [table, index, filters, search, sort, editing, groups],
  );
  // Repeated values are worked out once the rows have been painted, so that
  // a long table shows at once and its marks follow.
  const [marksReady, setMarksReady] = useState(false);
  useEffect(() => {
    let timer = 0;
    const frame = requestAnimationFrame(() => (timer = window.setTimeout(() => setMarksReady(true), 0)));
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);
  // While typing in a long table the marks follow a moment later, without holding up the keys.
  const marksTable = useDeferredValue(table);
  const marksIndex = useDeferredValue(index);
  const repeated = useMemo(
    () => (markRepeated && marksReady ? repeatedValues(marksTable, marksIndex) : null),
    [markRepeated, marksReady, marksTable, marksIndex],
  );
  const grips = rowGripsShown(editing, dupColumns !== null, view.positions.length, table.rows.length);

  // The sort is forgotten whenever edit mode is turned on or off.
  const wasEditing = useRef(editing);
  useEffect(() => {
    if (wasEditing.current === editing) return;
    wasEditing.current = editing;
    setSort(null);
  }, [editing]);

  // Going to a row: its search is emptied, the row is highlighted and brought into view.
  useEffect(() => {
    const focus = state.focusRow;
    if (!focus || focus.tableId !== table.id) return;
    store.clearFocus(focus.seq);
    setSearch("");
    setHighlight(focus.rowId);
    if (cards) setOpenRow(focus.rowId);
    else requestScroll({ to: "row", rowId: focus.rowId });
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a focus request is acted on once
  }, [state.focusRow]);

  useEffect(() => {
    if (!highlight) return;
    const t = setTimeout(() => setHighlight(null), HIGHLIGHT_MS);
    return () => clearTimeout(t);
  }, [highlight, state.focusRow?.seq]);

  const editTable = (change: (t: VaultTable) => VaultTable) => store.editTable(table.id, change);

  const latest = useRef({ table, editTable, openRow });
  latest.current = { table, editTable, openRow };
  const rowActions = useMemo<RowActions>(
    () => ({
      setCell: (rowId, columnId, value) => latest.current.editTable((t) => setCell(t, rowId, columnId, value)),
      deleteRow: (rowId) => {
        latest.current.editTable((t) => ({ ...t, rows: t.rows.filter((r) => r.id !== rowId) }));
        if (latest.current.openRow === rowId) setOpenRow(null);
      },
      moveRow: (from, to) => {
        latest.current.editTable((t) => ({ ...t, rows: [...moveItem(t.rows, from, to)] }));
        setSort(null);
      },
      moveColumn: (from, to) => latest.current.editTable((t) => ({ ...t, columns: [...moveItem(t.columns, from, to)] })),
      showRepeated: (columnId) => setDupColumns([columnId]),
    }),
    [],
  );

  const columnActions: ColumnActions = {
    sort: (columnId) => {
      const column = table.columns.find((c) => c.id === columnId);
      if (!column) return;
      const direction = sort?.columnId === columnId && sort.direction === "asc" ? "desc" : "asc";
      setSort({ columnId, direction });
      // In edit mode the rows themselves take the order, as a change to save.
      if (editing) {
        editTable((t) => ({
          ...t,
          rows: sortPositions(
            t,
            t.rows.map((_, i) => i),
            column,
            direction,
            index.labels,
          ).map((p) => t.rows[p]!),
        }));
      }
    },
    rename: (columnId, name) => editTable((t) => updateColumn(t, columnId, (c) => ({ ...c, name }))),
    remove: (columnId) => editTable((t) => deleteColumn(t, columnId)),
    changeKind: (columnId, kind) => {
      const column = table.columns.find((c) => c.id === columnId);
      if (!column || column.kind === kind) return;
      if (kindChangeClearsItems(table, column)) setKindChange({ column, kind });
      else store.edit((d) => changeKind(d, table.id, columnId, kind, () => store.newId()));
    },
    changeTarget: (columnId, target) => editTable((t) => changeTarget(t, columnId, target)),
    setPreview: (columnId, on) => editTable((t) => updateColumn(t, columnId, (c) => setPreview(c, on))),
    setSubColumns: (columnId, columns) => store.edit((d) => setSubColumns(d, table.id, columnId, columns)),
    newId: () => store.newId(),
  };

  const addRow = () => {
    setSearch("");
    store.setFilters(table.id, []);
    setDupColumns(null);
    const id = store.addRow(table.id);
    if (cards) setOpenRow(id);
    requestScroll({ to: "end" });
  };
  const addColumn = () => {
    editTable((t) => ({ ...t, columns: [...t.columns, newColumn(t.columns, () => store.newId())] }));
    requestScroll({ to: "right" });
  };

  const toggleFilters = () => {
    if (filterOpen) {
      store.setFilters(
        table.id,
        filters.filter((f) => !takesValue(f.op) || f.value.trim() !== ""),
      );
      setFilterOpen(false);
      return;
    }
    const first = filters.length === 0 ? firstFilter(table.columns, store.newId()) : null;
    if (first) store.setFilters(table.id, [first]);
    setFilterOpen(true);
  };
  const toggleCards = () => {
    setCards(!cards);
    writeCards(table.id, !cards);
    setOpenRow(null);
  };
  const chosenCount = chosenFields?.filter((id) => table.columns.some((c) => c.id === id)).length ?? 0;
  const n = filters.length;

  const noColumns = table.columns.length === 0;
  const open = cards && openRow !== null ? (table.rows.find((r) => r.id === openRow) ?? null) : null;
  const openNumber = open ? view.positions.indexOf(table.rows.indexOf(open)) + 1 || table.rows.indexOf(open) + 1 : 0;

  return (
    <div className="vault-view">
      <div className="vault-toolbar" role="toolbar" aria-label="Table tools">
        <label className="vault-search">
          <VaultIcon name="search" size={15} />
          <input
            type="search"
            aria-label="Search rows"
            placeholder="Search rows"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Escape" && search !== "") {
                e.preventDefault();
                setSearch("");
              }
            }}
          />
        </label>
        <div className="vault-toolbar__switches">
          <ToolSwitch
            label="Filter"
            text="Filter"
            icon="filter"
            on={filterOpen}
            count={n || null}
            title={n > 0 ? `${n} ${n === 1 ? "filter" : "filters"} on` : "Filter rows"}
            onClick={toggleFilters}
            disabled={noColumns && !filterOpen}
          />
          <ToolSwitch
            label="Duplicates"
            text="Duplicates"
            icon="duplicates"
            on={dupColumns !== null}
            count={groups ? groups.count : null}
            title="Find rows with the same values"
            disabled={dupColumns === null && table.rows.length < 2}
            onClick={() => setDupColumns(dupColumns ? null : table.columns.map((c) => c.id))}
          />
          <ToolSwitch
            label="Mark repeated values"
            text="Repeated"
            icon="repeated"
            on={markRepeated}
            title={markRepeated ? REPEATED_ON : REPEATED_OFF}
            onClick={() => {
              writeMarkRepeated(table.id, !markRepeated);
              setMarkRepeated(!markRepeated);
            }}
          />
          <ToolSwitch label="Show as cards" text="Cards" icon="cards" on={cards} title={cards ? CARDS_ON : CARDS_OFF} onClick={toggleCards} />
          {cards ? (
            <button type="button" className="tool-switch" disabled={noColumns} title="Choose the fields cards show" onClick={() => setFieldsOpen(true)}>
              <VaultIcon name="columns" size={15} />
              <span className="tool-switch__text">Card fields</span>
              {chosenCount > 0 && <span className="tool-switch__count">{chosenCount}</span>}
            </button>
          ) : (
            <ToolSwitch
              label="Fit to width"
              text="Fit"
              icon="fit"
              on={fit}
              title={fit ? FIT_ON : FIT_OFF}
              onClick={() => {
                writeFit(!fit);
                setFit(!fit);
              }}
            />
          )}
        </div>
      </div>
      {filterOpen && !noColumns && (
        <FilterPanel columns={table.columns} filters={filters} onChange={(f) => store.setFilters(table.id, f)} newId={() => store.newId()} />
      )}
      {dupColumns && groups && (
        <DuplicatesPanel columns={table.columns} chosen={dupColumns} groups={groups} onChoose={setDupColumns} onClose={() => setDupColumns(null)} />
      )}
      <div className="vault-view__main">
        {noColumns ? (
          <div className="vault-empty">
            {editing ? (
              <button type="button" className="btn vault-add" onClick={addColumn}>
                <VaultIcon name="plus" size={14} /> Add a column
              </button>
            ) : (
              <p>This table has no columns yet. Click Edit to add some.</p>
            )}
          </div>
        ) : cards ? (
          <div className="vault-view__cards">
            {view.emptyText && <p className="vault-empty-line">{view.emptyText}</p>}
            <Cards
              table={table}
              positions={view.positions}
              chosen={chosenFields}
              openRow={openRow}
              highlight={highlight}
              editing={editing}
              onToggle={(id) => setOpenRow((o) => (o === id ? null : id))}
              onAddRow={addRow}
            />
          </div>
        ) : (
          <div className="vault-view__grid">
            <Grid
              table={table}
              index={index}
              positions={view.positions}
              editing={editing}
              fit={fit}
              grips={grips}
              groups={groups?.groupOf ?? null}
              repeated={repeated}
              highlight={highlight}
              scroll={scroll}
              actions={rowActions}
              onAddRow={addRow}
              addColumn={
                <button type="button" className="btn btn--ghost btn--small vault-add" onClick={addColumn}>
                  <VaultIcon name="plus" size={14} /> Add column
                </button>
              }
              header={(column) => (
                <ColumnHeader column={column} data={data} editing={editing} sort={sort} rowCount={table.rows.length} actions={columnActions} />
              )}
            />
            {view.emptyText && <p className="vault-empty-line">{view.emptyText}</p>}
          </div>
        )}
        {open && (
          <RowPanel
            key={open.id}
            table={table}
            row={open}
            number={openNumber}
            editing={editing}
            onChange={(columnId, value) => rowActions.setCell(open.id, columnId, value)}
            onDelete={() => rowActions.deleteRow(open.id)}
            onClose={() => setOpenRow(null)}
          />
        )}
      </div>
      {fieldsOpen && (
        <CardFieldsDialog
          columns={table.columns}
          chosen={chosenFields}
          onClose={() => setFieldsOpen(false)}
          onChoose={(ids) => {
            writeCardFields(table.id, ids);
            setChosenFields(ids);
          }}
        />
      )}
      {kindChange && (
        <ConfirmDialog
          title="Change the column type?"
          text={`Changing the type of "${kindChange.column.name}" clears the items inside it. You can still discard this before you save.`}
          actions={[
            {
              label: "Change type",
              danger: true,
              run: async () => store.edit((d) => changeKind(d, table.id, kindChange.column.id, kindChange.kind, () => store.newId())),
            },
          ]}
          onClose={() => setKindChange(null)}
        />
      )}
    </div>
  );
}
