// Local chat between two real programs, each under its own virtual display
// with its own user folders, signed in as two colleagues of the stand-in's
// team and meeting on the loopback: typing, messages, unread counts with the
// notification and the badge, read ticks, replies, files and images (a big
// one saying how it comes), the file limit, pins, auto-delete, removing, and
// going on without the server.
// Ann's program has the fake notification service and tray host on a private
// bus. Screenshots go to <build>/screenshots/localchat/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { buildInterface, removeDir, startBackend, tempDir } from "../../../ui/e2e/harness.mjs";
import { DesktopBus } from "./desktop_bus.mjs";
import { Desktop, Driver, waitFor } from "./harness.mjs";
import { lookAt, newestStaysInView, screenshotFolder, signInProgram, texts } from "./walk.mjs";

const shots = screenshotFolder("localchat");
const ENTER = "\uE007";
let work, backend, bus;
const ann = {};
const ben = {};

/** Clicks the first button inside `within` whose text or label holds `text`. */
const clickButton = (who, text, within = "body") =>
  waitFor(
    `the button "${text}"`,
    () =>
      who.driver.execute(`
      const b = [...document.querySelectorAll(${JSON.stringify(`${within} button, ${within} [role=tab]`)})]
        .find((b) => (b.textContent + " " + (b.getAttribute("aria-label") ?? "")).includes(${JSON.stringify(text)}));
      if (!b) return null;
      b.click();
      return true;`),
    20000,
  );

/** The message row holding `text` in the open chat: its actions are clicked through it. */
const onMessage = (who, text, script) =>
  who.driver.execute(`
    const row = [...document.querySelectorAll("[role=log] .message")].find((r) => r.textContent.includes(${JSON.stringify(text)}));
    if (!row) throw new Error("no message " + ${JSON.stringify(text)});
    ${script}
    return null;`);

/**
 * Drops a file on the open chat as the desktop's file manager would.
 * `make` is page script that returns a File.
 */
const dropFile = (who, make) =>
  who.driver.execute(`
    const file = await (async () => { ${make} })();
    const data = new DataTransfer();
    data.items.add(file);
    const pane = document.querySelector("section.local");
    pane.dispatchEvent(new DragEvent("dragover", { dataTransfer: data, bubbles: true, cancelable: true }));
    pane.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
    return null;`);

async function startProgram(who, withBus) {
  who.desktop = await Desktop.start();
  if (withBus) bus = await DesktopBus.start(who.desktop);
  who.driver = await Driver.start(who.desktop, [], { env: { TALLOWIN_TEST_UI_DIST: join(work, "dist") } });
  await waitFor("the window", async () => (await who.desktop.viewableCount()) === 1);
}

async function openLocalChats(who) {
  await clickButton(who, "Chats", "nav[aria-label=Main]");
  await clickButton(who, "Local chats", "[role=tablist]");
  await who.driver.find("ul[aria-label='Local chats']");
}

const openPerson = (who, name) => clickButton(who, name, "ul[aria-label='People on this network']");
const write = (who, text) => who.driver.type("textarea[aria-label='Write a message']", text);
const logHas = (who, text) => waitFor(`"${text}" in the log`, async () => (await texts(who.driver, "[role=log] .message__body")).includes(text), 20000);

before(
  async () => {
    work = tempDir("localchat-desktop");
    backend = await startBackend(work);
    buildInterface(join(work, "dist"), backend);
    await startProgram(ann, true);
    await startProgram(ben, false);
  },
  { timeout: 300_000 },
);

after(async () => {
  for (const who of [ann, ben]) {
    await who.driver?.stop();
    await who.desktop?.stop();
  }
  await bus?.stop();
  await backend?.stop();
  if (work) removeDir(work);
});

test("two colleagues chat, share files and pin, expire and remove messages on the local network; offline it goes on", { timeout: 420_000 }, async () => {
  try {
    await walk();
  } catch (error) {
    for (const [name, who] of [
      ["ann", ann],
      ["ben", ben],
    ])
      if (who.driver) writeFileSync(join(shots, `failure-${name}.png`), await who.driver.screenshot().catch(() => Buffer.alloc(0)));
    throw error;
  }
});

async function walk() {
  await signInProgram(ann.driver, backend, "ann@example.com");
  await signInProgram(ben.driver, backend, "ben@example.com");
  // Ann published her key before Ben did; starting her program's page again
  // reads the directory anew instead of waiting for the next sync.
  await ann.driver.request("POST", `/session/${ann.driver.session}/refresh`, {});
  await ann.driver.find("nav[aria-label=Main]", 40000);
  await openLocalChats(ann);
  await openLocalChats(ben);

  // They find each other on the network.
  await waitFor(
    "Ben on Ann's network",
    async () => (await texts(ann.driver, "ul[aria-label='People on this network'] .chat-row__title")).includes("Ben Baker"),
    60000,
  );
  await waitFor(
    "Ann on Ben's network",
    async () => (await texts(ben.driver, "ul[aria-label='People on this network'] .chat-row__title")).includes("Ann Archer"),
    30000,
  );
  assert.deepEqual(await texts(ann.driver, "ul[aria-label='Local chats'] .chat-row__preview"), ["1 person here"]);
  assert.deepEqual(await texts(ann.driver, ".thread__who h1"), ["Broadcast"]);

  // In Broadcast, Ben's typing shows to Ann, and his message ends it.
  await write(ben, "Hello");
  await waitFor("Ben typing", async () => (await texts(ann.driver, ".thread__typing"))[0] === "Ben Baker is typing…", 15000);
  await write(ben, ` everyone${ENTER}`);
  await logHas(ann, "Hello everyone");
  await waitFor("the typing line to go", async () => (await texts(ann.driver, ".thread__typing"))[0] === "", 3000);

  // Ben writes to Ann directly while she looks at Broadcast: it counts and notifies.
  await openPerson(ben, "Ann Archer");
  await write(ben, `Hi Ann, batch 7 is ready${ENTER}`);
  const notice = await bus.next("notify", (n) => n.summary === "Ben Baker (local)");
  assert.equal(notice.body, "Hi Ann, batch 7 is ready");
  await waitFor("the count on Ben's row", async () => (await texts(ann.driver, "ul[aria-label='People on this network'] .count")).join() === "1", 10000);
  assert.equal((await texts(ann.driver, "nav[aria-label=Main] button[aria-label^=Chats] .count")).join(), "1");
  await waitFor("the tray badge", async () => (await bus.property("Title")) === "Tallowin - 1 unread", 10000);
  await lookAt(ann.driver, shots, "unread");

  // Ann opens the chat: the count goes, and Ben's message turns "Read" on his side.
  await openPerson(ann, "Ben Baker");
  await logHas(ann, "Hi Ann, batch 7 is ready");
  await waitFor("no count", async () => (await texts(ann.driver, "ul[aria-label='People on this network'] .count")).length === 0, 10000);
  await waitFor("the read tick", async () => (await texts(ben.driver, ".message--mine .message__state")).at(-1) === "Read", 20000);

  // Ann answers Ben's message; the quote travels with it.
  await onMessage(ann, "batch 7 is ready", `[...row.querySelectorAll("button")].find((b) => b.textContent === "Reply").click();`);
  await waitFor("the reply bar", async () => (await texts(ann.driver, "[role=group][aria-label=Reply]"))[0]?.includes("Replying to Ben Baker"), 5000);
  await write(ann, `On it${ENTER}`);
  await logHas(ben, "On it");
  await waitFor("the quote", async () => (await texts(ben.driver, ".local__quote")).some((q) => q.startsWith("You") && q.includes("batch 7")), 10000);

  // A text file and an image go over, and arrive ready to save.
  await dropFile(ann, `return new File(["hello there\\n"], "notes.txt", { type: "text/plain" });`);
  await waitFor("the file bar", async () => (await texts(ann.driver, "[role=group][aria-label='File to send']"))[0]?.includes("notes.txt"), 5000);
  await clickButton(ann, "Send", ".composer");
  await dropFile(
    ann,
    `
    const canvas = document.createElement("canvas");
    canvas.width = 160; canvas.height = 90;
    const ctx = canvas.getContext("2d");
    ctx.fillStyle = "#2f9e5b"; ctx.fillRect(0, 0, 160, 90);
    ctx.fillStyle = "#ffffff"; ctx.fillRect(20, 20, 60, 50);
    const blob = await new Promise((ok) => canvas.toBlob(ok, "image/png"));
    return new File([blob], "chart.png", { type: "image/png" });`,
  );
  await write(ann, `Today's chart${ENTER}`);
  await waitFor(
    "the file on Ben's side",
    async () => {
      const rows = await texts(ben.driver, "[role=log] .local__file");
      return rows.some((r) => r.includes("notes.txt") && r.includes("12 B") && r.includes("Save"));
    },
    30000,
  );
  await waitFor(
    "the image on Ben's side",
    async () => (await ben.driver.execute(`return document.querySelector("[role=log] img.message__image[alt='chart.png']")?.naturalWidth ?? 0;`)) === 160,
    30000,
  );
  assert.ok((await texts(ben.driver, "[role=log] .local__image button")).join().includes("View larger"));
  await lookAt(ben.driver, shots, "files");

  // 25 MB attach; one byte more does not.
  await dropFile(ann, `return new File([new Uint8Array(26214401)], "too-big.bin");`);
  await waitFor("the size error", async () => (await texts(ann.driver, ".composer__error"))[0] === "Files can be up to 25 MB.", 5000);
  assert.equal((await texts(ann.driver, "[role=group][aria-label='File to send']")).length, 0);
  await dropFile(ann, `return new File([new Uint8Array(26214400)], "just-fits.bin");`);
  await waitFor("the 25 MB file attached", async () => (await texts(ann.driver, "[role=group][aria-label='File to send']"))[0]?.includes("25.0 MB"), 5000);

  // It goes to Ben, whose program says it is arriving (how much has come, as it comes), never that Ann is away.
  await ben.driver.execute(`
    window.fileLines = [];
    new MutationObserver(() => {
      for (const row of document.querySelectorAll("[role=log] .local__file")) if (row.textContent.includes("just-fits.bin")) window.fileLines.push(row.textContent);
    }).observe(document.querySelector("[role=log]"), { subtree: true, childList: true, characterData: true, attributes: true });
    return null;`);
  await clickButton(ann, "Send", ".composer");
  await waitFor(
    "the big file ready on Ben's side",
    async () => (await texts(ben.driver, "[role=log] .local__file")).some((r) => r.includes("just-fits.bin") && r.includes("Save")),
    60000,
  );
  const lines = await ben.driver.execute("return window.fileLines;");
  assert.ok(
    lines.some((line) => /Arriving(…|, \d+%)/.test(line)),
    `it said it was arriving: ${JSON.stringify([...new Set(lines)])}`,
  );
  assert.ok(!lines.some((line) => line.includes("when they are on the network")));

  // Each day's messages sit under the day's medium date, today's too.
  const today = await ann.driver.execute(`return new Intl.DateTimeFormat(undefined, { dateStyle: "medium" }).format(new Date());`);
  assert.ok((await texts(ann.driver, "[role=log] .thread__day")).includes(today));

  // Ann pins her answer: the pinned bar shows it.
  await onMessage(ann, "On it", `[...row.querySelectorAll("button")].find((b) => b.textContent === "Pin").click();`);
  await waitFor("the pinned bar", async () => (await texts(ann.driver, "[role=group][aria-label='Pinned messages']"))[0]?.includes("You: On it"), 5000);

  // Messages in this chat now go after an hour.
  await clickButton(ann, "Auto-delete", ".thread__header");
  await clickButton(ann, "After 1 hour", "[role=menu]");
  await waitFor("the 1h label", async () => (await texts(ann.driver, ".local__auto-delete"))[0] === "1h", 5000);
  await lookAt(ann.driver, shots, "direct");
  await newestStaysInView(ann.driver);

  // Removing a message asks first, then takes it from this computer only.
  await onMessage(ann, "batch 7 is ready", `[...row.querySelectorAll("button")].find((b) => b.textContent === "Remove").click();`);
  await ann.driver.find("[role=alertdialog]");
  assert.deepEqual(await texts(ann.driver, "[role=alertdialog] #confirm-text"), ["This deletes this message from this computer. Others keep their copies."]);
  await clickButton(ann, "Delete", "[role=alertdialog]");
  await waitFor("the message gone", async () => !(await texts(ann.driver, "[role=log] .message__body")).includes("Hi Ann, batch 7 is ready"), 10000);
  assert.ok((await texts(ben.driver, "[role=log] .message__body")).includes("Hi Ann, batch 7 is ready"));

  // Without the server, Ann's program starts local chat with the directory it has.
  await backend.stop();
  await ann.driver.request("POST", `/session/${ann.driver.session}/refresh`, {});
  await ann.driver.find(".offline__local", 60000);
  await waitFor(
    "Ben on the network again",
    async () => (await texts(ann.driver, "ul[aria-label='People on this network'] .chat-row__title")).includes("Ben Baker"),
    60000,
  );
  await write(ben, `Still there?${ENTER}`);
  await waitFor("the count in the offline shell", async () => (await texts(ann.driver, ".offline__tabs .count")).join() === "1", 20000);
  await openPerson(ann, "Ben Baker");
  await logHas(ann, "Still there?");
  assert.deepEqual(await texts(ann.driver, ".local__alert"), []);
  await lookAt(ann.driver, shots, "offline");
}
