// A set of rows that a screen holds while reads and live events both change
// it. Every change is stamped in the order it happened here; a read carries
// the stamp of the moment it was asked for, and when its answer comes, a row
// that changed live after that moment keeps its live state. So a read never
// brings back what was deleted live meanwhile, never overwrites a newer live
// version and never drops a row that arrived while it was on its way.

export interface Keyed {
  id: string;
}

/** What a read answered for: the rows it covers, whose absence from it means they are gone. */
export type Coverage<T> = "all" | "none" | ((item: T) => boolean);

export class LiveCollection<T extends Keyed> {
  private readonly items = new Map<string, T>();
  /** The stamp of each row's latest live change, deletes included. */
  private readonly changed = new Map<string, number>();
  private stamp = 0;
  private sorted: T[] | null = [];

  constructor(private readonly order: (a: T, b: T) => number) {}

  /** The rows in their order. The same array until something changes. */
  get list(): readonly T[] {
    this.sorted ??= [...this.items.values()].sort(this.order);
    return this.sorted;
  }

  get size(): number {
    return this.items.size;
  }

  get(id: string): T | undefined {
    return this.items.get(id);
  }

  has(id: string): boolean {
    return this.items.has(id);
  }

  /** The moment a read is asked for; hand it to `load` with the answer. */
  mark(): number {
    return this.stamp;
  }

  /** A row that arrived or changed live. */
  put(item: T): void {
    this.changed.set(item.id, ++this.stamp);
    this.items.set(item.id, item);
    this.sorted = null;
  }

  /** Changes a held row live; nothing when it is not held. Returns whether it was. */
  update(id: string, change: (item: T) => T): boolean {
    const item = this.items.get(id);
    if (!item) return false;
    this.put(change(item));
    return true;
  }

  /** A row deleted live. */
  remove(id: string): void {
    this.changed.set(id, ++this.stamp);
    if (this.items.delete(id)) this.sorted = null;
  }

  /** Forgets every row, as a fresh start does (another key, a sign-out). */
  clear(): void {
    this.items.clear();
    this.changed.clear();
    this.stamp++;
    this.sorted = [];
  }

  /**
   * Merges the answer of a read asked for at `asked` (see `mark`). Its rows
   * replace the held ones unless those changed live since; held rows that
   * the answer covers but lacks are gone, unless they arrived live since.
   */
  load(asked: number, rows: readonly T[], covers: Coverage<T> = "all"): void {
    const answered = new Set<string>();
    for (const row of rows) {
      answered.add(row.id);
      if ((this.changed.get(row.id) ?? -1) > asked) continue;
      this.items.set(row.id, row);
    }
    if (covers !== "none") {
      for (const [id, item] of this.items) {
        if (answered.has(id) || (this.changed.get(id) ?? -1) > asked) continue;
        if (covers === "all" || covers(item)) this.items.delete(id);
      }
    }
    this.sorted = null;
  }
}
