// The Vault screen in the real program (WebKitGTK under Xvfb, driven through
// WebKitWebDriver): a user creates a Vault, designs a table with several
// kinds of column, attaches files, saves, and finds rows by sorting,
// duplicates, filters and cards; a remembered Vault that was deleted shows
// why and the welcome panel; switching files with unsaved changes asks, and
// a failing save keeps the question open. File dialogs answer from a script
// (TALLOWIN_TEST_FILE_DIALOGS); what was saved is read back through the
// headless host. Screenshots go to <build>/screenshots/vault/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync, crc32 } from "node:zlib";
import { removeDir, tempDir } from "../../../ui/e2e/harness.mjs";
import { buildFolder, sleep, waitFor } from "./harness.mjs";
import { lookAt as look, screenshotFolder, signInProgram, startScreenStack } from "./walk.mjs";

const shots = screenshotFolder("vault");
const NOT_FOUND = "The Vault file was not found. It may have been moved or deleted.";
let files, stack, driver, vaults, vaultPath, photo;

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

/** Reads a Vault through the headless host, as a second program would. */
function readVault(path) {
  const out = execFileSync(join(buildFolder, "app/tallowin-host"), {
    input: `${JSON.stringify({ id: 1, cmd: "vault_read", args: { path } })}\n`,
    encoding: "utf8",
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
  return cell.querySelector("input")?.value ?? cell.querySelector(".cell-view > :first-child")?.textContent ?? "";
});`);

const heading = async () => (await texts(".vault .screen__header h1"))[0];
const errorLine = async () => (await texts(".vault__error"))[0] ?? null;

const lookAt = (name) => look(driver, shots, name);

before(
  async () => {
    files = tempDir("vault-files");
    vaults = join(files, "vaults");
    mkdirSync(vaults);
    photo = join(files, "photo.png");
    writeFileSync(photo, png(48));
    writeFileSync(join(files, "notes.txt"), "chapter list\n");
    vaultPath = join(vaults, "Notes.vault");
    // The answers of the file dialogs, in the order the test opens them.
    const script = join(files, "dialogs.jsonl");
    writeFileSync(
      script,
      [
        join(vaults, "Notes"), // Create a Vault file: the extension is added
        [photo, join(files, "notes.txt")], // Attach files
        [join(vaults, "attachments", "Books", "photo.png")], // the same picture again, from its table's folder
        vaultPath, // Open a Vault file
      ]
        .map((a) => JSON.stringify(a))
        .join("\n") + "\n",
    );
    stack = await startScreenStack("vault-desktop", { env: { TALLOWIN_TEST_FILE_DIALOGS: script } });
    driver = stack.driver;
    await signInProgram(driver, stack.backend, "cleo@example.com");
  },
  { timeout: 300_000 },
);

after(async () => {
  // The last picture helps to see why a step failed.
  if (driver) writeFileSync(join(shots, "last.png"), await driver.screenshot().catch(() => Buffer.alloc(0)));
  await stack?.stop();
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
    await typeInto(".grid tbody input[aria-label=Name]", name, i);
    await typeInto(".grid tbody input[aria-label=Pages]", pages, i);
  }
  // A cleared number stores nothing, not 0.
  await typeInto(".grid tbody input[aria-label=Pages]", "", 2);
  await driver.execute(`document.querySelectorAll(".grid tbody input[aria-label=Read]")[0].click(); return null;`);

  await press("Attach files", ".grid tbody tr[data-row-id]:first-child");
  await waitFor("two file chips", async () => (await texts(".grid tbody tr:first-child .file-chip__name")).length === 2);
  // The same file again is not listed twice.
  await press("Attach files", ".grid tbody tr[data-row-id]:first-child");
  await sleep(1000);
  assert.deepEqual(await texts(".grid tbody tr[data-row-id]:first-child .file-chip__name"), ["photo.png", "notes.txt"]);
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
  await typeInto(".grid tbody input[aria-label=Name]", "Lent to Ben");
  await press("Book", ".grid tbody");
  await press("Item 2", "[role=menu]");
  await waitFor("the link", async () => (await texts(".grid tbody button[aria-label=Book]"))[0] === "Item 2▾");
  await press("Add items", ".grid tbody");
  await driver.find("[role=dialog]");
  await press("Item", "[role=dialog]");
  await typeInto("[role=dialog] input[aria-label=Name]", "Wrap it");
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

test("switching files with unsaved changes asks first, and a failing save keeps the question", { timeout: 120_000 }, async () => {
  await press("Open a Vault file");
  await waitFor("the Vault", async () => (await heading()) === "Books");
  assert.equal(await errorLine(), null);
  await press("Edit table");
  await typeInto(".grid tbody input[aria-label=Name]", "Item 3", 1);
  await press("Open", ".vault-file");
  await driver.findNamed("h2", "Save changes to your Vault?");
  assert.deepEqual(await texts("[role=alertdialog] #confirm-text"), [
    "You have changes that are not saved to Notes.vault yet. If you discard them, they are lost.",
  ]);
  assert.deepEqual(await texts("[role=alertdialog] .row button"), ["Cancel", "Discard", "Save"]);
  assert.equal(await driver.execute(`return document.activeElement?.textContent;`), "Save");

  const away = `${vaultPath}.away`;
  renameSync(vaultPath, away);
  await press("Save", "[role=alertdialog]");
  await waitFor("the save error in the dialog", async () => (await texts("[role=alertdialog] .form-error"))[0] === NOT_FOUND);
  assert.deepEqual(await texts(".vault__unsaved"), ["Unsaved changes"]);
  await lookAt("guard");
  await press("Cancel", "[role=alertdialog]");
  await waitFor("the dialog closed", async () => (await texts("[role=alertdialog]")).length === 0);
  assert.deepEqual(await texts(".vault-file__name"), ["Notes.vault"]);

  // With the file back, leaving the screen saves first and then goes.
  renameSync(away, vaultPath);
  await press("Settings", "nav[aria-label=Main]");
  await driver.findNamed("h2", "Save changes to your Vault?");
  await press("Save", "[role=alertdialog]");
  await waitFor("the settings", async () => (await texts(".vault")).length === 0);
  const rows = readVault(vaultPath).tables[0].rows;
  assert.equal(rows[1].cells[readVault(vaultPath).tables[0].columns[0].id], "Item 3");
});
