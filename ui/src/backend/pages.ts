// Reads longer than one answer may be: a hosted project answers at most 1,000
// rows per request and says nothing when it cut a list short, so every read
// that could pass that goes page by page until a page comes back short.

/** The rows one request may return on a hosted project. */
export const PAGE_ROWS = 1000;

type Page<T> = PromiseLike<{ data: T[] | null; error: unknown }>;

/**
 * All rows of a read in stable order, asked for with `.range(from, to)` one
 * page of `size` at a time. The order must be total (end it with the key), or
 * rows can slip between pages. Throws the first failure.
 */
export async function readRange<T>(page: (from: number, to: number) => Page<T>, size = PAGE_ROWS): Promise<T[]> {
  const rows: T[] = [];
  for (;;) {
    const { data, error } = await page(rows.length, rows.length + size - 1);
    if (error) throw error;
    const got = data ?? [];
    rows.push(...got);
    if (got.length < size) return rows;
  }
}

/**
 * All rows of a read that pages by key: `page(after)` answers the rows after
 * the last one of the previous page (none for the first), `size` at most.
 */
export async function readKeyset<T>(page: (after: T | null) => Page<T>, size: number): Promise<T[]> {
  const rows: T[] = [];
  for (;;) {
    const { data, error } = await page(rows.at(-1) ?? null);
    if (error) throw error;
    const got = data ?? [];
    rows.push(...got);
    if (got.length < size) return rows;
  }
}
