import { describe, expect, it, vi } from "vitest";
import type { VaultData } from "./model";
import { rememberedKey, VaultStore, type VaultFiles } from "./store";

const NOT_FOUND = "The Vault file was not found. It may have been moved or deleted.";
const vault = (...names: string[]): VaultData => ({
  tables: names.map((name, i) => ({ id: `t${i + 1}`, name, category: i === 0 ? " Work " : "", columns: [{ id: "c", name: "Name", kind: "text" }], rows: [] })),
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

function setup(files: Partial<VaultFiles> = {}, remembered: string | null = "/home/ada/My Vault.vault") {
  const stored = new Map<string, string>();
  if (remembered) stored.set(rememberedKey("u1"), remembered);
  const guards: Array<unknown> = [];
  let n = 0;
  const store = new VaultStore("u1", {
    files: {
      create: async () => null,
      pick: async () => null,
      read: async () => vault("One", "Two"),
      write: async () => {},
      saveCopy: async () => null,
      ...files,
    },
    readStored: (k) => stored.get(k) ?? null,
    writeStored: (k, v) => (v === null ? stored.delete(k) : stored.set(k, v)),
    setCloseGuard: (g) => guards.push(g),
    newId: () => `id${++n}`,
  });
  return { store, stored, guards };
}

const rename =
  (name: string) =>
  (d: VaultData): VaultData => ({ ...d, tables: d.tables.map((t, i) => (i === 0 ? { ...t, name } : t)) });

describe("opening", () => {
  it("opens the remembered file when the screen shows, and remembers what opened", async () => {
    const { store, stored } = setup();
    store.autoOpen();
    expect(store.current.status).toBe("loading");
    await vi.waitFor(() => expect(store.current.status).toBe("idle"));
    expect(store.current).toMatchObject({ file: "/home/ada/My Vault.vault", selected: "t1", error: "" });
    expect(store.dirty).toBe(false);
    expect(stored.get(rememberedKey("u1"))).toBe("/home/ada/My Vault.vault");
  });

  it("forgets a remembered file that no longer opens, shows why and does not try again", async () => {
    const read = vi.fn(async () => Promise.reject(new Error(NOT_FOUND)));
    const { store, stored } = setup({ read });
    store.autoOpen();
    await vi.waitFor(() => expect(store.current.status).toBe("idle"));
    expect(store.current).toMatchObject({ file: null, data: null, error: NOT_FOUND });
    expect(stored.has(rememberedKey("u1"))).toBe(false);
    store.autoOpen();
    expect(read).toHaveBeenCalledTimes(1);
  });

  it("drops an answer for a file that is no longer the one being opened", async () => {
    const first = deferred<unknown>();
    const { store } = setup({ read: (path) => (path === "/a.vault" ? first.promise : Promise.resolve(vault("B"))) });
    const a = store.open("/a.vault");
    await store.open("/b.vault");
    first.resolve(vault("A"));
    await a;
    expect(store.current.file).toBe("/b.vault");
    expect(store.shownTable?.name).toBe("B");
  });
});

describe("saving and the guard", () => {
  async function opened(files: Partial<VaultFiles> = {}) {
    const s = setup(files);
    await s.store.open("/v.vault");
    return s;
  }

  it("writes the copy as it was when the save began; later edits stay unsaved", async () => {
    const written = deferred<void>();
    const write = vi.fn((_path: string, _data: VaultData) => written.promise);
    const { store, guards } = await opened({ write });
    store.edit(rename("Renamed"));
    expect(store.dirty).toBe(true);
    expect(guards).toEqual([expect.any(Function)]);
    const saving = store.save();
    expect(store.current.status).toBe("saving");
    store.edit(rename("Again"));
    written.resolve();
    expect(await saving).toBe(true);
    expect(write.mock.calls[0]![1].tables[0]!.name).toBe("Renamed");
    expect(store.dirty).toBe(true);
    store.edit(rename("Renamed"));
    expect(store.dirty).toBe(false);
    expect(guards).toEqual([expect.any(Function), null]);
  });

  it("asks before an action while dirty: cancel drops it, discard runs it on the saved Vault", async () => {
    const { store } = await opened();
    const action = vi.fn();
    store.guard(action);
    expect(action).toHaveBeenCalledTimes(1);
    store.edit(rename("Changed"));
    store.guard(action);
    expect(store.current.asking).toBe(true);
    await store.answer("cancel");
    expect(store.current.asking).toBe(false);
    store.guard(action);
    await store.answer("discard");
    expect(action).toHaveBeenCalledTimes(2);
    expect(store.shownTable?.name).toBe("One");
    expect(store.dirty).toBe(false);
  });

  it("keeps asking, with the error, when the save fails; runs the action once a save succeeds", async () => {
    let fail = true;
    const { store } = await opened({ write: async () => (fail ? Promise.reject(new Error(NOT_FOUND)) : undefined) });
    store.edit(rename("Changed"));
    const action = vi.fn();
    store.guard(action);
    await store.answer("save");
    expect(store.current).toMatchObject({ asking: true, error: NOT_FOUND });
    expect(store.dirty).toBe(true);
    expect(action).not.toHaveBeenCalled();
    fail = false;
    await store.answer("save");
    expect(store.current).toMatchObject({ asking: false, error: "" });
    expect(action).toHaveBeenCalledTimes(1);
  });

  it("after a failed save, a copy chosen elsewhere keeps the work and becomes the open Vault", async () => {
    const READ_ONLY = "This Vault file is read-only, so your changes cannot be saved to it.";
    const write = vi.fn(async (path: string, _data: VaultData) => {
      if (path === "/v.vault") throw new Error(READ_ONLY);
    });
    const copies: Array<{ path: string; attachments: boolean } | null> = [null, { path: "/home/ada/v copy.vault", attachments: true }];
    const saveCopy = vi.fn(async () => copies.shift()!);
    const { store, stored } = await opened({ write, saveCopy });
    store.edit(rename("Changed"));
    const action = vi.fn();
    store.guard(action);
    await store.answer("save");
    expect(store.current).toMatchObject({ asking: true, error: READ_ONLY, saveFailed: true });
    // Cancelling the file dialog keeps the question and its reason.
    await store.answer("copy");
    expect(store.current).toMatchObject({ asking: true, error: READ_ONLY, file: "/v.vault" });
    await store.answer("copy");
    expect(saveCopy).toHaveBeenLastCalledWith("/v.vault");
    expect(write).toHaveBeenLastCalledWith("/home/ada/v copy.vault", expect.objectContaining({ tables: expect.any(Array) }));
    expect(write.mock.lastCall![1].tables[0]!.name).toBe("Changed");
    expect(store.current).toMatchObject({ asking: false, error: "", saveFailed: false, file: "/home/ada/v copy.vault" });
    expect(store.dirty).toBe(false);
    expect(stored.get(rememberedKey("u1"))).toBe("/home/ada/v copy.vault");
    expect(action).toHaveBeenCalledTimes(1);
  });

  it("a copy whose attachments did not all come says so; a copy that cannot be written keeps the open file", async () => {
    const copyTo = vi.fn(async () => ({ path: "/b.vault", attachments: false }));
    let fail = true;
    const { store } = await opened({
      saveCopy: copyTo,
      write: async (path) => (fail && path === "/b.vault" ? Promise.reject(new Error("disk I/O error")) : undefined),
    });
    store.edit(rename("Changed"));
    expect(await store.saveCopy()).toBe(false);
    expect(store.current).toMatchObject({ file: "/v.vault", error: "disk I/O error", status: "idle" });
    expect(store.dirty).toBe(true);
    fail = false;
    expect(await store.saveCopy()).toBe(true);
    expect(store.current).toMatchObject({ file: "/b.vault", error: "The copy is saved, but some attached files could not be copied next to it." });
  });

  it("uses the fallback sentence for a failure without a message", async () => {
    const { store } = await opened({ write: () => Promise.reject(new Error("")) });
    store.edit(rename("Changed"));
    expect(await store.save()).toBe(false);
    expect(store.current.error).toBe("Could not save the Vault file.");
  });

  it("counts saving with nothing to save as success", async () => {
    const write = vi.fn(async () => {});
    const { store } = await opened({ write });
    expect(await store.save()).toBe(true);
    expect(write).not.toHaveBeenCalled();
  });

  it("removes the page-wide guard when it goes away", async () => {
    const { store, guards } = await opened();
    store.edit(rename("Changed"));
    store.dispose();
    expect(guards.at(-1)).toBeNull();
  });
});

describe("tables", () => {
  it("adds a table with the shown table's category, shows it and edits it", async () => {
    const { store } = setup();
    await store.open("/v.vault");
    store.addTable();
    expect(store.shownTable).toMatchObject({ name: "Table 3", category: "Work", columns: [{ name: "Name", kind: "text" }], rows: [] });
    expect(store.editing).toBe(true);
    store.select("t1");
    expect(store.editing).toBe(false);
  });

  it("shows the table now at a deleted table's place, or the last one", async () => {
    const { store } = setup({ read: async () => vault("A", "B", "C") });
    await store.open("/v.vault");
    store.deleteTable("t2");
    expect(store.shownTable?.name).toBe("C");
    store.deleteTable("t3");
    expect(store.shownTable?.name).toBe("A");
  });

  it("discarding shows the first table when the shown one no longer exists", async () => {
    const { store } = await (async () => {
      const s = setup();
      await s.store.open("/v.vault");
      return s;
    })();
    store.addTable();
    store.discard();
    expect(store.shownTable?.name).toBe("One");
  });

  it("chooses a file through the guard and reports a failed dialog", async () => {
    const { store } = setup({ pick: () => Promise.reject(new Error("")) });
    store.choose("pick");
    await vi.waitFor(() => expect(store.current.error).toBe("Could not use that file."));
  });
});
