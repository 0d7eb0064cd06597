// The Vault screen in the real program (WebKitGTK under Xvfb, driven through
// WebKitWebDriver): a user creates a Vault, designs a table with several
// kinds of column, attaches files, saves, and finds rows by sorting,
// duplicates, filters and cards; a remembered Vault that was deleted shows
// why and the welcome panel; switching files with unsaved changes asks, and
// a failing save keeps the question open and offers a copy elsewhere; the
// end of a table of 10,000 rows is reached by keys, wheel, the scroll bar
// and a jump; and every way out of a Vault with unsaved changes asks the
// question, wherever it starts: the lead desk's countdown, toast and
// notification, the offline shell handing over to the main shell once the
// server is back, and the tray's Quit. File dialogs answer from a script
// (TALLOWIN_TEST_FILE_DIALOGS); what was saved is read back through the
// headless host; the program reaches the stand-in through a fault proxy, and
// the tray and notifications are a fake desktop bus's. Screenshots go to
// <build>/screenshots/vault/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync, crc32 } from "node:zlib";
import { startFaultProxy } from "../../../ui/e2e/fault_proxy.mjs";
import { buildInterface, removeDir, serviceRest, startBackend, tempDir } from "../../../ui/e2e/harness.mjs";
import { DesktopBus } from "./desktop_bus.mjs";
import { buildFolder, Desktop, Driver, sleep, waitFor } from "./harness.mjs";
import { lookAt as look, screenshotFolder, signInProgram } from "./walk.mjs";

const shots = screenshotFolder("vault");
const NOT_FOUND = "The Vault file was not found. It may have been moved or deleted.";
const QUESTION = "Save changes to your Vault?";
const ROWS = 10_000;
let files, work, backend, proxy, desktop, bus, driver, vaults, vaultPath, copyPath, bigPath, photo, ben;
let ended = false;

/** A small PNG picture: a diagonal of two colours. */
function png(size) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, "ascii"), data])) >>> 0, 0);
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < size; y++) {
    rows.push(0);
    for (let x = 0; x < size; x++) rows.push(...(x > y ? [217, 101, 47] : [47, 128, 237]));
  }
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(Buffer.from(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** Runs Vault commands through the headless host, as a second program would; the last reply. */
function host(requests, dialogs = null) {
  const env = { ...process.env };
  if (dialogs) {
    env.TALLOWIN_HOST_DIALOGS = join(files, "host-dialogs.jsonl");
    writeFileSync(env.TALLOWIN_HOST_DIALOGS, dialogs.map((a) => JSON.stringify(a)).join("\n") + "\n");
  }
  const input = requests.map((r, i) => JSON.stringify({ id: i + 1, ...r })).join("\n") + "\n";
  const out = execFileSync(join(buildFolder, "app/tallowin-host"), { input, encoding: "utf8", maxBuffer: 1 << 26, env });
  const replies = out
    .trim()
    .split("\n")
    .map((line) => JSON.parse(line))
    .filter((r) => r.id !== undefined);
  for (const r of replies) if (r.err) throw new Error(r.err);
  return replies.at(-1).ok;
}

/** Reads a Vault through the headless host, as a second program would. */
function readVault(path) {
  const out = execFileSync(join(buildFolder, "app/tallowin-host"), {
    input: `${JSON.stringify({ id: 1, cmd: "vault_read", args: { path } })}\n`,
    encoding: "utf8",
    maxBuffer: 1 << 26,
  });
  const reply = JSON.parse(
    out
      .trim()
      .split("\n")
      .find((line) => line.includes('"id":1')),
  );
  if (reply.err) throw new Error(reply.err);
  return reply.ok;
}

const texts = (css) => driver.execute(`return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent.trim());`);

/** Clicks the first button (inside `within`) whose label or text is `name`. */
async function press(name, within = "body") {
  const done = await waitFor(
    `a button ${JSON.stringify(name)}`,
    () =>
      driver.execute(
        `const b = [...document.querySelectorAll(${JSON.stringify(`${within} button`)})]
       .find((b) => !b.disabled && ((b.getAttribute("aria-label") ?? "").trim() === arguments[0] || b.textContent.trim() === arguments[0]));
     if (!b) return false; b.click(); return true;`,
        [name],
      ),
    20000,
  );
  assert.equal(done, true);
}

/** Types into the `nth` element matching `css` key by key, replacing what it held. */
async function typeInto(css, text, nth = 0) {
  await waitFor(`${css} #${nth}`, () =>
    driver.execute(
      `const e = document.querySelectorAll(${JSON.stringify(css)})[${nth}];
     if (!e) return false; e.scrollIntoView({ block: "nearest", inline: "nearest" }); e.focus(); return true;`,
    ),
  );
  const keys = [
    ["\uE009", "down"],
    ["a", "down"],
    ["a", "up"],
    ["\uE009", "up"],
    ["\uE003", "down"],
    ["\uE003", "up"],
    ...[...text].flatMap((k) => [
      [k, "down"],
      [k, "up"],
    ]),
  ];
  await driver.request("POST", `/session/${driver.session}/actions`, {
    actions: [{ type: "key", id: "keyboard", actions: keys.map(([value, how]) => ({ type: how === "down" ? "keyDown" : "keyUp", value })) }],
  });
}

/** Chooses `value` in the `nth` select matching `css`. */
const choose = (css, value, nth = 0) =>
  driver.execute(
    `const s = document.querySelectorAll(${JSON.stringify(css)})[${nth}];
   Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(s, arguments[0]);
   s.dispatchEvent(new Event("change", { bubbles: true })); return null;`,
    [value],
  );

/** The names in the grid's Name column, in the order shown (the fields' texts in edit mode). */
const shownNames = () =>
  driver.execute(`return [...document.querySelectorAll(".grid tbody tr[data-row-id]")].map((tr) => {
  const cell = tr.querySelector("td.grid__cell");
  return cell.querySelector("input, textarea")?.value ?? cell.querySelector(".cell-view > :first-child")?.textContent ?? "";
});`);

/** Whether the unsaved-changes question shows, with its buttons. */
const asked = async () => (await texts("[role=alertdialog] h2")).includes(QUESTION);

/** A table of `rows` rows and ten columns of most kinds, as the grid's benchmark has it. */
function bigVault(rows) {
  const kinds = ["text", "number", "date", "checkbox", "email", "url", "list", "notes", "password", "text"];
  const names = ["Name", "Count", "Due", "Done", "Email", "Site", "Tags", "Notes", "Secret", "Team"];
  const columns = kinds.map((kind, i) => ({ id: `c${i}`, name: names[i], kind }));
  return {
    tables: [
      {
        id: "big",
        name: "Big table",
        category: "",
        columns,
        rows: Array.from({ length: rows }, (_, k) => {
          const i = k + 1;
          return {
            id: `r${i}`,
            cells: {
              c0: `Item ${i}`,
              c1: (i * 37) % 1000,
              c2: `2026-${String((i % 12) + 1).padStart(2, "0")}-${String((i % 28) + 1).padStart(2, "0")}`,
              c3: i % 3 === 0,
              c4: `person${i}@example.com`,
              c5: `example.com/page/${i}`,
              c6: ["red", i % 2 ? "blue" : "green"],
              c7: `Checked on visit ${i % 50}.`,
              c8: "hunter2",
              c9: `Team ${i % 20}`,
            },
          };
        }),
      },
    ],
  };
}

const heading = async () => (await texts(".vault .screen__header h1"))[0];
const errorLine = async () => (await texts(".vault__error"))[0] ?? null;

const lookAt = (name) => look(driver, shots, name);

before(
  async () => {
    files = tempDir("vault-files");
    work = tempDir("vault-desktop");
    vaults = join(files, "vaults");
    mkdirSync(vaults);
    photo = join(files, "photo.png");
    writeFileSync(photo, png(48));
    writeFileSync(join(files, "notes.txt"), "chapter list\n");
    vaultPath = join(vaults, "Notes.vault");
    copyPath = join(vaults, "Notes copy.vault");
    bigPath = join(vaults, "Big.vault");
    host(
      [
        { cmd: "vault_create", args: {} },
        { cmd: "vault_write", args: { path: bigPath, data: bigVault(ROWS) } },
      ],
      [bigPath],
    );
    // The answers of the file dialogs, in the order the test opens them.
    const script = join(files, "dialogs.jsonl");
    writeFileSync(
      script,
      [
        join(vaults, "Notes"), // Create a Vault file: the extension is added
        [photo, join(files, "notes.txt")], // Attach files
        [join(vaults, "attachments", "Books", "photo.png")], // the same picture again, from its table's folder
        vaultPath, // Open a Vault file
        join(vaults, "Notes copy"), // Save a copy…
        bigPath, // Open a Vault file
      ]
        .map((a) => JSON.stringify(a))
        .join("\n") + "\n",
    );
    // Ben leads: the lead desk's routes out of the Vault are his.
    backend = await startBackend(work);
    ben = (await serviceRest(backend, "GET", "profiles?select=id&display_name=eq.Ben%20Baker"))[0].id;
    proxy = await startFaultProxy(backend.url);
    const dist = join(work, "dist");
    buildInterface(dist, { url: proxy.url, anonKey: backend.anonKey });
    desktop = await Desktop.start();
    bus = await DesktopBus.start(desktop);
    driver = await Driver.start(desktop, [], { env: { TALLOWIN_TEST_UI_DIST: dist, TALLOWIN_TEST_FILE_DIALOGS: script } });
    await waitFor("the window", async () => (await desktop.viewableCount()) === 1);
    await signInProgram(driver, backend, "ben@example.com");
  },
  { timeout: 300_000 },
);

after(async () => {
  // The last picture helps to see why a step failed.
  if (driver && !ended) writeFileSync(join(shots, "last.png"), await driver.screenshot().catch(() => Buffer.alloc(0)));
  await driver?.stop();
  await bus?.stop();
  await desktop?.stop();
  proxy?.close();
  await backend?.stop();
  if (work) removeDir(work);
  if (files) removeDir(files);
});

test("a user creates a Vault, designs a table, attaches files, saves, and finds rows", { timeout: 300_000 }, async () => {
  await press("Vault", "nav[aria-label=Main]");
  await driver.findNamed("h2", "Keep important data on your computer");
  await lookAt("welcome");

  await press("Create a Vault file");
  await driver.findNamed("p", "This Vault has no tables yet.");
  assert.deepEqual(await texts(".vault-file__name"), ["Notes.vault"]);
  assert.ok(existsSync(vaultPath));

  await press("Create a table");
  await driver.find("input[aria-label='Table name']");
  await typeInto("input[aria-label='Table name']", "Books");
  await typeInto("input[aria-label=Category]", "Reading");
  // Name is there from the start; three more columns of other kinds.
  for (const [name, kind] of [
    ["Pages", "number"],
    ["Read", "checkbox"],
    ["Cover", "files"],
  ]) {
    await press("Add column");
    const at = (await texts(".grid thead th.grid__head")).length - 1;
    await typeInto(".grid thead input[aria-label='Column name']", name, at);
    await choose(".grid thead select[aria-label^='Type of']", kind, at);
  }
  assert.deepEqual(await driver.execute(`return [...document.querySelectorAll(".grid thead select[aria-label^='Type of']")].map((s) => s.value);`), [
    "text",
    "number",
    "checkbox",
    "files",
  ]);

  for (const [i, [name, pages]] of [
    ["Item 10", "320"],
    ["Item 2", "90"],
    ["  item 10 ", "45"],
  ].entries()) {
    await press("Add row");
    await typeInto(".grid tbody [aria-label=Name]", name, i);
    await typeInto(".grid tbody input[aria-label=Pages]", pages, i);
  }
  // A cleared number stores nothing, not 0.
  await typeInto(".grid tbody input[aria-label=Pages]", "", 2);
  await driver.execute(`document.querySelectorAll(".grid tbody input[aria-label=Read]")[0].click(); return null;`);

  const firstRow = ".grid tbody tr[data-row-id]:first-child";
  await press("Attach files", firstRow);
  await waitFor("two file chips", async () => (await texts(`${firstRow} .file-chip__name`)).length === 2);
  // The same file again is not listed twice.
  await press("Attach files", firstRow);
  await sleep(1000);
  assert.deepEqual(await texts(`${firstRow} .file-chip__name`), ["photo.png", "notes.txt"]);
  assert.deepEqual(await texts(".vault__unsaved"), ["Unsaved changes"]);
  await lookAt("editing");

  // Ctrl+S saves and keeps editing; the save button then leaves edit mode.
  await driver.request("POST", `/session/${driver.session}/actions`, {
    actions: [
      {
        type: "key",
        id: "keyboard",
        actions: [
          { type: "keyDown", value: "\uE009" },
          { type: "keyDown", value: "s" },
          { type: "keyUp", value: "s" },
          { type: "keyUp", value: "\uE009" },
        ],
      },
    ],
  });
  await waitFor("the save", async () => (await texts(".vault__unsaved")).length === 0);
  assert.match((await texts(".vault-file__stats"))[0], /^1 table · 3 rows · Saved$/);
  const saved = readVault(vaultPath);
  const books = saved.tables[0];
  assert.equal(books.name, "Books");
  assert.equal(books.category, "Reading");
  assert.deepEqual(
    books.columns.map((c) => [c.name, c.kind]),
    [
      ["Name", "text"],
      ["Pages", "number"],
      ["Read", "checkbox"],
      ["Cover", "files"],
    ],
  );
  const [pages, read, cover] = books.columns.slice(1).map((c) => c.id);
  assert.deepEqual(
    books.rows.map((r) => r.cells[pages] ?? null),
    [320, 90, null],
  );
  assert.equal(books.rows[0].cells[read], true);
  assert.deepEqual(books.rows[0].cells[cover], ["attachments/Books/photo.png", "attachments/Books/notes.txt"]);

  await press("Save (Ctrl+S)");
  await driver.findNamed("button", "Edit table");
  await waitFor("the preview", () => driver.execute(`return document.querySelector(".file-chip__thumb img")?.complete ?? false;`));

  // Natural order: Item 2 before Item 10.
  await press("Sort by Name");
  const sorted = await shownNames();
  assert.ok(sorted.indexOf("Item 2") < sorted.indexOf("Item 10"), sorted.join(" | "));

  // The repeated name leads to the duplicates view of that column.
  await press("Same Name as 1 other row. Show them together.");
  await waitFor("the duplicates view", async () => (await shownNames()).length === 2);
  assert.match((await texts("section[aria-label=Duplicates] [role=status]"))[0], /^2 rows in 1 group have the same values\./);
  await lookAt("duplicates");
  await press("Show all rows");

  // A filter and a search narrow the rows; the filter's switch counts it.
  await press("Filter");
  await choose("section[aria-label=Filters] select[aria-label=Column]", pages);
  await choose("section[aria-label=Filters] select[aria-label=Condition]", "gt");
  await typeInto("section[aria-label=Filters] input[aria-label=Value]", "100");
  await waitFor("the filter", async () => JSON.stringify(await shownNames()) === JSON.stringify(["Item 10"]));
  await lookAt("filters");
  await typeInto("input[aria-label='Search rows']", "zzz");
  await driver.findNamed("p", "No rows match your search and filters.");
  await typeInto("input[aria-label='Search rows']", "");
  await press("Clear filters");
  await press("Filter");
  await waitFor("all rows", async () => (await shownNames()).length === 3);

  // Cards, and the row panel of one of them.
  await press("Show as cards");
  await driver.find(".vault-card");
  await driver.execute(`document.querySelector(".vault-card__button").click(); return null;`);
  const panel = await driver.find("aside.row-panel");
  assert.ok(panel);
  await lookAt("cards");
  await driver.pressKeys("\uE00C");
  await waitFor("the panel closed", async () => (await texts("aside.row-panel")).length === 0);
  await press("Show as cards");
});

test("a second table links to the first, holds sub-table items, and rows move by keys", { timeout: 300_000 }, async () => {
  await press("New table");
  await driver.find("input[aria-label='Table name']");
  // A new table takes the category of the table that was showing.
  assert.equal(await driver.execute(`return document.querySelector("input[aria-label=Category]").value;`), "Reading");
  await typeInto("input[aria-label='Table name']", "Loans");
  for (const [name, kind] of [
    ["Book", "link"],
    ["Steps", "subtable"],
  ]) {
    await press("Add column");
    const at = (await texts(".grid thead th.grid__head")).length - 1;
    await typeInto(".grid thead input[aria-label='Column name']", name, at);
    await choose(".grid thead select[aria-label^='Type of']", kind, at);
  }
  assert.deepEqual(await texts(".grid thead select[aria-label='Table this column links to'] option:checked"), ["→ Books"]);
  await driver.findNamed("button", "Columns (1)");

  await press("Add row");
  await typeInto(".grid tbody [aria-label=Name]", "Lent to Ben");
  await press("Book", ".grid tbody");
  await press("Item 2", "[role=menu]");
  await waitFor("the link", async () => (await texts(".grid tbody button[aria-label=Book]"))[0] === "Item 2▾");
  await press("Add items", ".grid tbody");
  await driver.find("[role=dialog]");
  await press("Item", "[role=dialog]");
  await typeInto("[role=dialog] [aria-label=Name]", "Wrap it");
  await lookAt("subtable");
  await press("Done", "[role=dialog]");
  await driver.findNamed("button", "1 item");
  await press("Save (Ctrl+S)");
  await driver.findNamed("button", "Edit table");

  const saved = readVault(vaultPath);
  const [books, loans] = saved.tables;
  assert.equal(loans.name, "Loans");
  assert.deepEqual(
    loans.columns.map((c) => c.kind),
    ["text", "link", "subtable"],
  );
  assert.equal(loans.columns[1].target, books.id);
  const itemTwo = books.rows.find((r) => r.cells[books.columns[0].id] === "Item 2");
  assert.equal(loans.rows[0].cells[loans.columns[1].id], itemTwo.id);
  assert.deepEqual(
    loans.rows[0].cells[loans.columns[2].id].map((i) => Object.values(i.cells)),
    [["Wrap it"]],
  );

  // The link leads to its row in the other table, highlighted.
  await press("Item 2", ".grid tbody");
  await waitFor("the linked table", async () => (await heading()) === "Books");
  await waitFor("the highlighted row", async () => (await texts(".grid tbody tr.is-highlighted td.grid__cell .cell-view > :first-child"))[0] === "Item 2");

  // In edit mode, Arrow Down on a row's grip moves it one place down.
  await press("Edit table");
  await driver.execute(`document.querySelector(".grid tbody button[data-grip]").focus(); return null;`);
  await driver.pressKeys("\uE015");
  await waitFor("the moved row", async () => (await shownNames())[0] === "Item 2");
  assert.equal(
    await driver.execute(`return document.activeElement?.dataset.grip === document.querySelectorAll(".grid tbody tr[data-row-id]")[1].dataset.rowId;`),
    true,
  );
  await press("Save (Ctrl+S)");
  await driver.findNamed("button", "Edit table");
  assert.deepEqual(
    readVault(vaultPath).tables[0].rows.map((r) => r.cells[books.columns[0].id]),
    ["Item 2", "Item 10", "  item 10 "],
  );
});

test("a remembered Vault that was deleted shows why and the welcome panel", { timeout: 120_000 }, async () => {
  const away = `${vaultPath}.away`;
  renameSync(vaultPath, away);
  await driver.execute(`setTimeout(() => location.reload(), 0); return null;`);
  await sleep(500);
  await driver.find("nav[aria-label=Main]", 40000);
  await press("Vault", "nav[aria-label=Main]");
  await driver.findNamed("h2", "Keep important data on your computer");
  assert.equal(await errorLine(), NOT_FOUND);
  assert.equal(await driver.execute(`return Object.keys(localStorage).filter((k) => k.startsWith("tallowin.vault-file.")).length;`), 0);
  assert.deepEqual(await texts(".vault-file__name"), ["No Vault file open"]);
  renameSync(away, vaultPath);
});

test("switching files with unsaved changes asks first; a failing save keeps the question and offers a copy", { timeout: 120_000 }, async () => {
  await press("Open a Vault file");
  await waitFor("the Vault", async () => (await heading()) === "Books");
  assert.equal(await errorLine(), null);
  await press("Edit table");
  await typeInto(".grid tbody [aria-label=Name]", "Item 3", 1);
  await press("Open", ".vault-file");
  await driver.findNamed("h2", QUESTION);
  assert.deepEqual(await texts("[role=alertdialog] #confirm-text"), [
    "You have changes that are not saved to Notes.vault yet. If you discard them, they are lost.",
  ]);
  assert.deepEqual(await texts("[role=alertdialog] .row button"), ["Cancel", "Discard", "Save"]);
  assert.equal(await driver.execute(`return document.activeElement?.textContent;`), "Save");

  // A save that fails leaves a way out: a copy elsewhere, in the question and beside the error line.
  const away = `${vaultPath}.away`;
  renameSync(vaultPath, away);
  await press("Save", "[role=alertdialog]");
  await waitFor("the save error in the dialog", async () => (await texts("[role=alertdialog] .form-error"))[0] === NOT_FOUND);
  assert.deepEqual(await texts("[role=alertdialog] .row button"), ["Cancel", "Discard", "Save a copy…", "Save"]);
  assert.deepEqual(await texts(".vault__unsaved"), ["Unsaved changes"]);
  await lookAt("guard");
  await press("Cancel", "[role=alertdialog]");
  await waitFor("the dialog closed", async () => (await texts("[role=alertdialog]")).length === 0);
  assert.deepEqual(await texts(".vault-file__name"), ["Notes.vault"]);
  assert.deepEqual(await texts(".vault__error-line button"), ["Save a copy…"]);

  // Leaving the screen asks again; the copy is saved, becomes the open Vault, and the screen goes.
  await press("Settings", "nav[aria-label=Main]");
  await driver.findNamed("h2", QUESTION);
  await press("Save", "[role=alertdialog]");
  await waitFor("the save error again", async () => (await texts("[role=alertdialog] .form-error"))[0] === NOT_FOUND);
  await press("Save a copy…", "[role=alertdialog]");
  await waitFor("the settings", async () => (await texts(".vault")).length === 0);
  const copy = readVault(copyPath).tables[0];
  assert.equal(copy.rows[1].cells[copy.columns[0].id], "Item 3");
  assert.deepEqual(copy.rows[1].cells[copy.columns[3].id], ["attachments/Books/photo.png", "attachments/Books/notes.txt"]);
  renameSync(away, vaultPath);
  await press("Vault", "nav[aria-label=Main]");
  await waitFor("the copy open", async () => (await texts(".vault-file__name"))[0] === "Notes copy.vault");
  assert.deepEqual(await texts(".vault__unsaved"), []);
  // Its attachments came along: the picture previews beside the copy.
  await waitFor("the preview", () => driver.execute(`return document.querySelector(".file-chip__thumb img")?.complete ?? false;`));
});

/** Whether the grid shows the last of its rows whole, scrolled to its end. */
const endShown = () =>
  driver.execute(`const g = document.querySelector(".grid");
    const row = [...g.querySelectorAll("tbody tr[data-row-id]")].find((tr) => tr.dataset.rowId === "r${ROWS}");
    if (!row) return false;
    const view = g.getBoundingClientRect(), head = g.querySelector("thead").getBoundingClientRect(), r = row.getBoundingClientRect();
    return g.scrollTop + g.clientHeight >= g.scrollHeight - 1 && r.top >= head.bottom - 1 && r.bottom <= view.bottom + 1;`);

/** Whether the rows drawn cover the whole view, with no gap. */
const viewCovered = () =>
  driver.execute(`const g = document.querySelector(".grid");
    const rows = [...g.querySelectorAll("tbody tr[data-row-id]")];
    if (rows.length === 0) return false;
    const head = g.querySelector("thead").getBoundingClientRect(), view = g.getBoundingClientRect();
    return rows[0].getBoundingClientRect().top <= head.bottom && rows.at(-1).getBoundingClientRect().bottom >= Math.min(view.bottom, g.scrollHeight - g.scrollTop + view.top) - 1;`);

const toTop = async () => {
  await driver.execute(`document.querySelector(".grid").scrollTop = 0; return null;`);
  await waitFor("the first rows", async () => (await shownNames())[0] === "Item 1");
};

test(`the end of a table of ${ROWS.toLocaleString("en")} rows is reached however the view gets there`, { timeout: 240_000 }, async () => {
  await press("Open", ".vault-file");
  await waitFor("the big table", async () => (await heading()) === "Big table", 60_000);
  assert.match((await texts(".vault-file__stats"))[0], /^1 table · 10,000 rows · Saved$/);

  // The keyboard: End on the grid, then Page Down from the top.
  await driver.execute(`document.querySelector(".grid").focus(); return null;`);
  await driver.pressKeys("\uE010");
  await waitFor("the end, by End", endShown);
  await driver.pressKeys("\uE011");
  await waitFor("the top, by Home", async () => (await shownNames())[0] === "Item 1");
  for (let i = 0; i < 5; i++) {
    await driver.pressKeys("\uE00F");
    await waitFor(`rows for page ${i + 2}`, viewCovered);
  }

  // The wheel, turned far.
  await toTop();
  const [x, y, right, top, bottom] = await driver.execute(`const b = document.querySelector(".grid").getBoundingClientRect();
    return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2), Math.round(b.right - 4), Math.round(b.top + 6), Math.min(innerHeight - 2, Math.round(b.bottom + 80))];`);
  await driver.request("POST", `/session/${driver.session}/actions`, {
    actions: [{ type: "wheel", id: "wheel", actions: [{ type: "scroll", x, y, deltaX: 0, deltaY: 45 * ROWS, origin: "viewport", duration: 0 }] }],
  });
  await waitFor("the end, by the wheel", endShown);

  // The scroll bar's thumb dragged from the top to below the box.
  await toTop();
  const pointer = (actions) =>
    driver.request("POST", `/session/${driver.session}/actions`, {
      actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }],
    });
  await pointer([{ type: "pointerMove", x: right, y: top + 40, origin: "viewport", duration: 0 }]);
  await sleep(300); // the thin bar widens under the pointer
  await pointer([
    { type: "pointerMove", x: right, y: top + 8, origin: "viewport", duration: 100 },
    { type: "pointerDown", button: 0 },
    { type: "pointerMove", x: right, y: bottom, origin: "viewport", duration: 400 },
    { type: "pointerUp", button: 0 },
  ]);
  await waitFor("the end, by the scroll bar", endShown);

  // A jump straight to the end, the way any of these may land.
  await toTop();
  await driver.execute(`const g = document.querySelector(".grid"); g.scrollTop = g.scrollHeight; return null;`);
  await waitFor("the end, by a jump", endShown);
  await lookAt("large-table");
});

/** Clicks what `css` finds, again while the question has not come (a click may come before its handler). */
const askedAfter = (what, click) => waitFor(`the question after ${what}`, async () => (await asked()) || (await click(), false), 30_000);

test("every way out of a Vault with unsaved changes asks, and goes once answered", { timeout: 300_000 }, async () => {
  // A lead's countdown to an event, and a task given to him from elsewhere: a toast and a notification.
  const start = Date.now() + 40 * 60_000;
  await serviceRest(backend, "POST", "leaddesk_events", {
    title: "Planning call",
    repeat: "none",
    time_zone: "UTC",
    starts_at: new Date(start).toISOString(),
    ends_at: new Date(start + 30 * 60_000).toISOString(),
    participant_ids: [ben],
    visibility: "leaders",
    alarm_minutes: 60,
  });
  await driver.findNamed(".countdown__body strong", undefined, 60_000);
  await serviceRest(backend, "POST", "leaddesk_tasks", { title: "Review the Vault", assignee_ids: [ben], status: "todo", priority: "normal" });
  const assigned = await bus.next("notify", (n) => n.summary === "Task assigned to you", 60_000);
  await driver.findNamed(".toast__body", undefined, 30_000);

  await toTop();
  await press("Edit table");
  await typeInto(".grid tbody [aria-label=Name]", "Item one", 0);
  await waitFor("unsaved changes", async () => (await texts(".vault__unsaved")).length === 1);

  const stillOnTheVault = async () => {
    await press("Cancel", "[role=alertdialog]");
    await waitFor("the question answered", async () => !(await asked()));
    assert.equal(await heading(), "Big table");
    assert.deepEqual(await texts(".vault__unsaved"), ["Unsaved changes"]);
  };
  await askedAfter("the countdown", () => driver.execute(`document.querySelector(".countdown__body")?.click(); return null;`));
  await stillOnTheVault();
  await askedAfter("the toast", () => driver.execute(`document.querySelector(".toast__body")?.click(); return null;`));
  await stillOnTheVault();
  await askedAfter("the notification", () => bus.send(`invoke ${assigned.id} default`));
  // Saved, the desk opens on the task.
  await press("Save", "[role=alertdialog]");
  await waitFor("the desk", async () => (await texts("section.desk")).length === 1, 30_000);
  assert.equal(readVault(bigPath).tables[0].rows[0].cells.c0, "Item one");
});

test("the offline shell handing over to the main shell keeps the Vault and its question", { timeout: 300_000 }, async () => {
  await press("Vault", "nav[aria-label=Main]");
  await waitFor("the big table", async () => (await heading()) === "Big table");
  // No server: a fresh page starts in the offline shell.
  proxy.cut();
  await driver.execute(`setTimeout(() => location.reload(), 0); return null;`);
  await driver.findNamed(".offline__banner strong", "Tallowin can't reach the team server.", 60_000);
  await press("Vault", ".offline__tabs");
  await waitFor("the big table offline", async () => (await heading()) === "Big table", 60_000);
  await press("Edit table");
  await typeInto(".grid tbody [aria-label=Name]", "Item offline", 0);
  await waitFor("unsaved changes", async () => (await texts(".vault__unsaved")).length === 1);
  await askedAfter("the Local chat tab", () => press("Local chat", ".offline__tabs"));
  await press("Cancel", "[role=alertdialog]");

  // The server is back: the main shell takes over, still on the Vault with its changes.
  proxy.restore();
  await driver.find("nav[aria-label=Main]", 60_000);
  assert.equal(await heading(), "Big table");
  assert.deepEqual(await texts(".vault__unsaved"), ["Unsaved changes"]);
  await askedAfter("Settings", () => press("Settings", "nav[aria-label=Main]"));
  await press("Cancel", "[role=alertdialog]");
  assert.equal(await heading(), "Big table");
});

test("Quit from the tray with unsaved changes asks; the program ends only once answered", { timeout: 120_000 }, async () => {
  assert.deepEqual(await texts(".vault__unsaved"), ["Unsaved changes"]);
  // Quit, declined: the program goes on.
  bus.send("menu Quit");
  await waitFor("the question after Quit", asked, 30_000);
  await press("Cancel", "[role=alertdialog]");
  await sleep(1000);
  assert.equal(await desktop.viewableCount(), 1);
  assert.equal(await heading(), "Big table");
  // Quit, changes discarded: the program ends.
  bus.send("menu Quit");
  await waitFor("the question after Quit", asked, 30_000);
  assert.deepEqual(await texts("[role=alertdialog] .row button"), ["Cancel", "Discard", "Save"]);
  // The program may end before it answers the click.
  await driver
    .execute(`[...document.querySelectorAll("[role=alertdialog] button")].find((b) => b.textContent === "Discard").click(); return null;`)
    .catch(() => null);
  await waitFor("the program to end", async () => (await desktop.viewableCount()) === 0, 30_000);
  ended = true;
});
