// Which rows of a long list are drawn: rows are measured once drawn, and
// rows not yet measured count with an estimated height, so that only the
// rows near the visible part of the scroll box are in the page.

/** Offsets of each row's top, and the total height at the end, from the row heights. */
export function rowOffsets(ids: readonly string[], heights: ReadonlyMap<string, number>, estimate: number): Float64Array {
  const offsets = new Float64Array(ids.length + 1);
  for (let i = 0; i < ids.length; i++) offsets[i + 1] = offsets[i]! + (heights.get(ids[i]!) ?? estimate);
  return offsets;
}

/** The first row whose bottom lies below `y`. */
export function rowAt(offsets: Float64Array, y: number): number {
  let lo = 0;
  let hi = offsets.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1]! <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The rows [start, end) to draw for a view of the box from `top` with `height`, with `overscan` pixels to spare. */
export function drawnRange(offsets: Float64Array, top: number, height: number, overscan: number): { start: number; end: number } {
  const count = offsets.length - 1;
  if (count <= 0) return { start: 0, end: 0 };
  const start = rowAt(offsets, Math.max(0, top - overscan));
  const end = Math.min(count, rowAt(offsets, top + height + overscan) + 1);
  return { start, end };
}

/**
 * Where a dragged row lands for a pointer at `y` (in the rows' coordinates):
 * before the first row whose vertical middle lies below it, or at the end.
 */
export function dropIndex(offsets: Float64Array, y: number): number {
  const count = offsets.length - 1;
  for (let i = rowAt(offsets, y); i < count; i++) {
    if ((offsets[i]! + offsets[i + 1]!) / 2 > y) return i;
  }
  return count;
}
