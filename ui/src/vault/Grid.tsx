// The grid of the shown table: a header per column, then the visible rows,
// drawn only near the visible part of the scroll box. In edit mode rows have
// grips and a delete button, and a last row adds a row.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { Cell } from "./cells/Cell";
import { repeatedLabel } from "./duplicates";
import type { VaultColumn, VaultRow, VaultTable } from "./model";
import type { TableIndex } from "./tableIndex";
import { drawnRange, dropIndex, rowOffsets } from "./virtualRows";
import { VaultIcon } from "./VaultIcon";

const OVERSCAN = 120;
const GRIP_WIDTH = 40;
const NO_WIDTH = 56;
const ACTIONS_WIDTH = 148;
const ESTIMATE_VIEW = 41;
const ESTIMATE_EDIT = 49;

/** A request to bring something into view; `seq` tells one request from the next. */
export type ScrollRequest = { to: "row"; rowId: string; seq: number } | { to: "end" | "right"; seq: number };

export interface RowActions {
  setCell(rowId: string, columnId: string, value: unknown): void;
  deleteRow(rowId: string): void;
  moveRow(from: number, to: number): void;
  moveColumn(from: number, to: number): void;
  showRepeated(columnId: string): void;
}

const KIND_WIDTH: Record<string, number> = {
  notes: 260,
  number: 136,
  date: 172,
  checkbox: 96,
  email: 220,
  url: 220,
  password: 200,
  link: 190,
  list: 200,
  links: 250,
  subtable: 140,
  files: 300,
};

function columnWidth(column: VaultColumn, editing: boolean): number {
  const width = KIND_WIDTH[column.kind] ?? 200;
  return editing ? Math.max(width, 230) : width;
}

// Fitted to the page, columns share its width by their widths, and shrink no
// further than what holds a date, a number or a few words, so that these
// wrap whole; a table whose columns do not fit then scrolls sideways.
const FIT_LEAST: Record<string, number> = { number: 104, date: 116, checkbox: 76 };
const fitFloor = (column: VaultColumn, width: number, editing: boolean) => (editing ? width : (FIT_LEAST[column.kind] ?? Math.max(100, Math.round(width / 2))));

interface RowProps {
  fill: boolean;
  row: VaultRow;
  position: number;
  number: number;
  columns: VaultColumn[];
  norm: readonly string[] | null;
  repeated: Array<Map<string, number> | null> | null;
  editing: boolean;
  grip: boolean;
  groupClass: string;
  highlighted: boolean;
  drop: "" | "before" | "after";
  actions: RowActions;
  onGripDown(e: PointerEvent, position: number): void;
  onGripKey(e: KeyboardEvent, position: number, rowId: string): void;
}

const GridRow = memo(function GridRow(props: RowProps) {
  const { row, columns, norm, repeated, editing, actions } = props;
  const classes = ["grid__row", props.groupClass, props.highlighted ? "is-highlighted" : "", props.drop ? `drop-${props.drop}` : ""];
  return (
    <tr data-row-id={row.id} className={classes.filter(Boolean).join(" ")}>
      {editing && (
        <td className="grid__grip">
          {props.grip && (
            <button
              type="button"
              className="grip"
              data-grip={row.id}
              aria-label="Move row. Use the up and down arrow keys."
              title="Drag to move, or use the arrow keys"
              onPointerDown={(e) => props.onGripDown(e, props.position)}
              onKeyDown={(e) => props.onGripKey(e, props.position, row.id)}>
              <VaultIcon name="grip" size={14} />
            </button>
          )}
        </td>
      )}
      <td className="grid__no">{props.number}</td>
      {columns.map((column, at) => {
        const count = norm ? (repeated?.[at]?.get(norm[at]!) ?? 0) : 0;
        return (
          <td key={column.id} className={`grid__cell grid__cell--${column.kind}${count > 1 ? " is-repeated" : ""}`}>
            <div className="grid__cell-inner">
              <Cell column={column} value={row.cells[column.id]} editing={editing} onChange={(value) => actions.setCell(row.id, column.id, value)} />
              {count > 1 && (
                <button
                  type="button"
                  className="repeat-mark"
                  aria-label={repeatedLabel(column, count - 1, false)}
                  title={repeatedLabel(column, count - 1, true)}
                  onClick={() => actions.showRepeated(column.id)}>
                  {count}×
                </button>
              )}
            </div>
          </td>
        );
      })}
      {editing && (
        <td className="grid__actions">
          <button type="button" className="file-chip__icon" aria-label="Delete row" title="Delete row" onClick={() => actions.deleteRow(row.id)}>
            <VaultIcon name="trash" size={14} />
          </button>
        </td>
      )}
      {props.fill && <td className="grid__fill" />}
    </tr>
  );
});

export function Grid({
  table,
  index,
  positions,
  editing,
  fit,
  grips,
  groups,
  repeated,
  highlight,
  scroll,
  header,
  addColumn,
  onAddRow,
  actions,
}: {
  table: VaultTable;
  index: TableIndex;
  /** Positions of the visible rows in the table, in the order shown. */
  positions: readonly number[];
  editing: boolean;
  fit: boolean;
  grips: boolean;
  groups: ReadonlyMap<number, number> | null;
  repeated: Array<Map<string, number> | null> | null;
  highlight: string | null;
  scroll: ScrollRequest | null;
  /** The header cell of each column, after its grip. */
  header: (column: VaultColumn, at: number) => ReactNode;
  addColumn: ReactNode;
  onAddRow: () => void;
  actions: RowActions;
}) {
  const box = useRef<HTMLDivElement>(null);
  const headRow = useRef<HTMLTableRowElement>(null);
  const body = useRef<HTMLTableSectionElement>(null);
  const addRow = useRef<HTMLTableRowElement>(null);
  const heights = useRef(new Map<string, number>());
  const [measured, setMeasured] = useState(0);
  // The box is measured before the first paint; until then only a few rows are drawn.
  const [view, setView] = useState({ top: 0, height: 0 });
  // The height of what follows the rows (the "Add row" line), as last laid out.
  const [tail, setTail] = useState(0);
  const [drag, setDrag] = useState<{ from: number; to: number } | null>(null);
  const [columnDrag, setColumnDrag] = useState<{ from: number; to: number } | null>(null);
  const focusGrip = useRef<string | null>(null);
  const estimate = editing ? ESTIMATE_EDIT : ESTIMATE_VIEW;

  const ids = useMemo(() => positions.map((p) => table.rows[p]!.id), [positions, table.rows]);
  // `measured` grows whenever a drawn row turned out to have another height.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- `measured` counts changes inside the heights ref
  const offsets = useMemo(() => rowOffsets(ids, heights.current, estimate), [ids, estimate, measured]);
  const headHeight = () => headRow.current?.offsetHeight ?? 0;
  const range = drawnRange(offsets, Math.max(0, view.top - headHeight()), view.height, OVERSCAN);

  useEffect(() => {
    heights.current.clear();
    setMeasured((m) => m + 1);
  }, [editing, fit, table.columns]);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const update = () => setView({ top: el.scrollTop, height: el.clientHeight });
    update();
    // Scroll events come once a frame, before it is painted: the rows that
    // come into view are drawn at once, in the same frame.
    const onScroll = () => flushSync(update);
    el.addEventListener("scroll", onScroll, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(update);
    observer?.observe(el);
    return () => {
      el.removeEventListener("scroll", onScroll);
      observer?.disconnect();
    };
  }, []);

  // Rows drawn for the first time (or after a change) are measured; a
  // different height than counted redraws with the real one. Rows of one
  // line (outside edit and fit) all have the counted height: nothing to measure.
  const oneLine = !editing && !fit;
  // eslint-disable-next-line react-hooks/exhaustive-deps -- measures the rows drawn by every render
  useLayoutEffect(() => {
    const after = addRow.current?.getBoundingClientRect().height ?? 0;
    if (Math.abs(after - tail) > 0.5) setTail(after);
    if (oneLine) return;
    let changed = false;
    for (const tr of body.current?.querySelectorAll<HTMLTableRowElement>("tr[data-row-id]") ?? []) {
      const id = tr.dataset.rowId!;
      const h = tr.getBoundingClientRect().height;
      if (h > 0 && Math.abs((heights.current.get(id) ?? estimate) - h) > 0.5) {
        heights.current.set(id, h);
        changed = true;
      }
    }
    if (changed) setMeasured((m) => m + 1);
  });

  useEffect(() => {
    const el = box.current;
    if (!el || !scroll) return;
    if (scroll.to === "row") {
      // The row's middle at the middle of the part the sticky header leaves free.
      const at = ids.indexOf(scroll.rowId);
      if (at < 0) return;
      const h = offsets[at + 1]! - offsets[at]!;
      el.scrollTop = Math.max(0, offsets[at]! - (el.clientHeight - headHeight() - h) / 2);
    } else if (scroll.to === "end") {
      el.scrollTop = el.scrollHeight;
    } else {
      el.scrollLeft = el.scrollWidth;
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- scrolls once per request
  }, [scroll]);

  const focusColumnGrip = useRef<string | null>(null);
  useEffect(() => {
    const id = focusGrip.current;
    const columnId = focusColumnGrip.current;
    focusGrip.current = null;
    focusColumnGrip.current = null;
    const grip = id
      ? body.current?.querySelector<HTMLButtonElement>(`[data-grip="${CSS.escape(id)}"]`)
      : columnId
        ? headRow.current?.querySelector<HTMLButtonElement>(`[data-column-grip="${CSS.escape(columnId)}"]`)
        : null;
    grip?.focus();
    grip?.scrollIntoView({ block: "nearest", inline: "nearest" });
  });

  const latest = useRef({ offsets, actions });
  latest.current = { offsets, actions };

  const onGripDown = useCallback((e: PointerEvent, from: number) => {
    const el = box.current;
    if (e.button !== 0 || !el) return;
    e.preventDefault();
    let to = from;
    followPointer(
      e,
      (ev) => {
        const rect = el.getBoundingClientRect();
        if (ev.clientY < rect.top + headHeight() + 40) el.scrollTop -= 12;
        else if (ev.clientY > rect.bottom - 24) el.scrollTop += 12;
        const bodyTop = body.current?.getBoundingClientRect().top ?? rect.top;
        to = dropIndex(latest.current.offsets, ev.clientY - bodyTop);
        setDrag({ from, to });
      },
      (commit) => {
        setDrag(null);
        if (commit) latest.current.actions.moveRow(from, to);
      },
    );
    setDrag({ from, to });
  }, []);

  const onGripKey = useCallback((e: KeyboardEvent, from: number, rowId: string) => {
    if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
    e.preventDefault();
    focusGrip.current = rowId;
    latest.current.actions.moveRow(from, e.key === "ArrowUp" ? from - 1 : from + 2);
  }, []);

  const onColumnGripDown = (e: PointerEvent, from: number) => {
    const el = box.current;
    if (e.button !== 0 || !el) return;
    e.preventDefault();
    let to = from;
    followPointer(
      e,
      (ev) => {
        const rect = el.getBoundingClientRect();
        if (ev.clientX < rect.left + 40) el.scrollLeft -= 12;
        else if (ev.clientX > rect.right - 40) el.scrollLeft += 12;
        const heads = [...(headRow.current?.querySelectorAll<HTMLElement>("th.grid__head") ?? [])];
        const at = heads.findIndex((th) => {
          const r = th.getBoundingClientRect();
          return r.left + r.width / 2 > ev.clientX;
        });
        to = at < 0 ? heads.length : at;
        setColumnDrag({ from, to });
      },
      (commit) => {
        setColumnDrag(null);
        if (commit) latest.current.actions.moveColumn(from, to);
      },
    );
    setColumnDrag({ from, to });
  };

  const onColumnGripKey = (e: KeyboardEvent, from: number, columnId: string) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    focusColumnGrip.current = columnId;
    actions.moveColumn(from, e.key === "ArrowLeft" ? from - 1 : from + 2);
  };

  const columns = table.columns;
  const columnGrips = editing && columns.length >= 2;
  const columnDrop = (at: number) =>
    !columnDrag || columnDrag.to === columnDrag.from || columnDrag.to === columnDrag.from + 1
      ? ""
      : columnDrag.to === at
        ? " drop-left"
        : columnDrag.to === columns.length && at === columns.length - 1
          ? " drop-right"
          : "";
  const widths = columns.map((c) => columnWidth(c, editing));
  const fixed = (editing ? GRIP_WIDTH + ACTIONS_WIDTH : 0) + NO_WIDTH;
  const sum = widths.reduce((a, b) => a + b, 0);
  // Outside fit mode the columns keep their widths and a last empty column
  // takes what is left of the box.
  const tableStyle = fit
    ? { width: "100%", minWidth: widths.reduce((a, w, at) => a + fitFloor(columns[at]!, w, editing), fixed) }
    : { width: `max(100%, ${sum + fixed}px)` };
  const colWidth = (w: number) => (fit ? `calc((100% - ${fixed}px) * ${w / sum})` : w);
  const top = offsets[range.start]!;
  const bottom = offsets[offsets.length - 1]! - offsets[range.end]!;
  const span = columns.length + 1 + (editing ? 2 : 0) + (fit ? 0 : 1);

  const rows: ReactNode[] = [];
  for (let i = range.start; i < range.end; i++) {
    const p = positions[i]!;
    const row = table.rows[p]!;
    const group = groups?.get(p);
    const groupStart = group !== undefined && (i === 0 || groups?.get(positions[i - 1]!) !== group);
    const drop =
      drag && drag.to !== drag.from && drag.to !== drag.from + 1
        ? drag.to === i
          ? "before"
          : drag.to === positions.length && i === positions.length - 1
            ? "after"
            : ""
        : "";
    rows.push(
      <GridRow
        key={row.id}
        fill={!fit}
        row={row}
        position={p}
        number={i + 1}
        columns={columns}
        norm={repeated ? index.norm(p) : null}
        repeated={repeated}
        editing={editing}
        grip={grips}
        highlighted={highlight === row.id}
        drop={drop}
        groupClass={group === undefined ? "" : `is-group-${group % 2 ? "odd" : "even"}${groupStart && i > 0 ? " group-start" : ""}`}
        actions={actions}
        onGripDown={onGripDown}
        onGripKey={onGripKey}
      />,
    );
  }

  // The rounded frame sits around the scroll box rather than on it: clipping
  // scrolled content to rounded corners makes every scrolled frame slow to paint.
  return (
    <div className="grid-frame">
      <div
        ref={box}
        className={`grid${fit ? " grid--fit" : ""}${editing ? " grid--editing" : ""}${drag || columnDrag ? " is-dragging" : ""}`}
        role="region"
        aria-label={`${table.name || "Untitled"} rows`}
        tabIndex={0}>
        <table className="grid__table" style={tableStyle} aria-rowcount={positions.length + 1}>
          <colgroup>
            {editing && <col style={{ width: GRIP_WIDTH }} />}
            <col style={{ width: NO_WIDTH }} />
            {columns.map((c, at) => (
              <col key={c.id} style={{ width: colWidth(widths[at]!) }} />
            ))}
            {editing && <col style={{ width: ACTIONS_WIDTH }} />}
            {!fit && <col />}
          </colgroup>
          <thead>
            <tr ref={headRow}>
              {editing && (
                <th scope="col" className="grid__grip">
                  <span className="sr-only">Move rows</span>
                </th>
              )}
              <th scope="col" className="grid__no">
                No
              </th>
              {columns.map((column, at) => (
                <th key={column.id} scope="col" className={`grid__head${columnDrop(at)}`}>
                  <div className="grid__head-inner">
                    {columnGrips && (
                      <button
                        type="button"
                        className="grip grip--column"
                        data-column-grip={column.id}
                        aria-label={`Move column ${column.name || "Untitled"}. Use the left and right arrow keys.`}
                        title="Drag to move, or use the arrow keys"
                        onPointerDown={(e) => onColumnGripDown(e, at)}
                        onKeyDown={(e) => onColumnGripKey(e, at, column.id)}>
                        <VaultIcon name="gripH" size={14} />
                      </button>
                    )}
                    {header(column, at)}
                  </div>
                </th>
              ))}
              {editing && (
                <th scope="col" className="grid__actions">
                  {addColumn}
                </th>
              )}
              {!fit && <th className="grid__fill" aria-hidden="true" />}
            </tr>
          </thead>
          <tbody ref={body}>
            {top > 0 && (
              <tr className="grid__spacer" aria-hidden="true">
                <td colSpan={span} style={{ height: top }} />
              </tr>
            )}
            {rows}
            {bottom > 0 && (
              <tr className="grid__spacer" aria-hidden="true">
                <td colSpan={span} style={{ height: bottom }} />
              </tr>
            )}
            {editing && (
              <tr ref={addRow} className="grid__add">
                <td colSpan={span}>
                  <button type="button" className="btn btn--ghost btn--small vault-add" onClick={onAddRow}>
                    <VaultIcon name="plus" size={14} /> Add row
                  </button>
                </td>
              </tr>
            )}
          </tbody>
        </table>
        {/* The whole height of the rows, drawn or not, holds the box's scroll
            range: while rows are swapped for others the engine can lay the
            table out without them for a moment, and would pull a view near
            the end back to where that shorter table ends. */}
        <div className="grid__extent" aria-hidden="true" style={{ top: headHeight() + offsets[offsets.length - 1]! + tail - 1 }} />
      </div>
    </div>
  );
}

/**
 * Follows the pointer that pressed a grip until it is let go (`done(true)`)
 * or the drag is cancelled (`done(false)`), keeping it captured meanwhile.
 */
function followPointer(e: PointerEvent, move: (ev: globalThis.PointerEvent) => void, done: (commit: boolean) => void): void {
  const grip = e.currentTarget as HTMLElement;
  grip.setPointerCapture?.(e.pointerId);
  const end = (commit: boolean) => () => {
    grip.removeEventListener("pointermove", move);
    grip.removeEventListener("pointerup", up);
    grip.removeEventListener("pointercancel", cancel);
    done(commit);
  };
  const up = end(true);
  const cancel = end(false);
  grip.addEventListener("pointermove", move);
  grip.addEventListener("pointerup", up);
  grip.addEventListener("pointercancel", cancel);
}
