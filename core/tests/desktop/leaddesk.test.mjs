// The lead desk in the real program (WebKitGTK under Xvfb, driven through
// WebKitWebDriver) against the stand-in's demo team, with an admin in
// headless Chromium: tasks with two assignees and their sign-offs, who sees
// which task, and notes. Screenshots go to <build>/screenshots/leaddesk/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { buildInterface, latestCode, launchBrowser, removeDir, serveStatic, serviceRest, startBackend, tempDir } from "../../../ui/e2e/harness.mjs";
import { DesktopBus } from "./desktop_bus.mjs";
import { Desktop, Driver, sleep, waitFor } from "./harness.mjs";

const shots = join(resolve(process.env.TALLOWIN_BUILD ?? "build"), "screenshots", "leaddesk");
let work, backend, desktop, bus, driver, site, browser, ben;

const codeFor = (email) => waitFor(`a code for ${email}`, () => latestCode(backend, email).catch(() => null), 20000);
const texts = (css) => driver.execute(`return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent);`);
const clickButton = (text, within = "body") =>
  driver.execute(`[...document.querySelectorAll(${JSON.stringify(`${within} button`)})].find((b) => b.textContent.includes(${JSON.stringify(text)})).click(); return null;`);
const shows = (css, text) => waitFor(`"${text}" in ${css}`, async () => (await texts(css)).some((t) => t.includes(text)), 15000);

async function lookAt(name) {
  for (const [size, width, height] of [["small", 880, 640], ["large", 1280, 800]]) {
    await driver.request("POST", `/session/${driver.session}/window/rect`, { width, height }).catch(() => null);
    for (const theme of ["light", "dark"]) {
      await driver.execute(`document.documentElement.dataset.theme = ${JSON.stringify(theme)}; return null;`);
      await sleep(600);
      writeFileSync(join(shots, `${name}-${size}-${theme}.png`), await driver.screenshot());
    }
  }
  await driver.execute(`delete document.documentElement.dataset.theme; return null;`);
  await driver.request("POST", `/session/${driver.session}/window/rect`, { width: 1280, height: 800 }).catch(() => null);
}


before(async () => {
  work = tempDir("leaddesk-desktop");
  backend = await startBackend(work);
  // Cleo leads too, so that a task can have two lead assignees; a task only Cleo has.
  const users = await serviceRest(backend, "GET", "profiles?select=id,display_name");
  const cleo = users.find((u) => u.display_name === "Cleo Cruz").id;
  ben = users.find((u) => u.display_name === "Ben Baker").id;
  await serviceRest(backend, "PATCH", `profiles?id=eq.${cleo}`, { role: "Leadership" });
  await serviceRest(backend, "POST", "leaddesk_tasks", { title: "Cleo's own review", assignee_ids: [cleo], status: "todo", priority: "normal" });
  buildInterface(join(work, "dist"), backend);
  mkdirSync(shots, { recursive: true });
  desktop = await Desktop.start();
  bus = await DesktopBus.start(desktop);
  driver = await Driver.start(desktop, [], { env: { TALLOWIN_TEST_UI_DIST: join(work, "dist") } });
  await waitFor("the window", async () => (await desktop.viewableCount()) === 1);
  site = await serveStatic(join(work, "dist"));
  browser = await launchBrowser();
}, { timeout: 300_000 });

after(async () => {
  await browser?.close();
  await site?.close();
  await driver?.stop();
  await bus?.stop();
  await desktop?.stop();
  await backend?.stop();
  if (work) removeDir(work);
});

test("a lead plans a task for two, signs it off and takes it back; notes; who sees which task", { timeout: 240_000 }, async () => {
  await driver.type("input[type=email]", "ben@example.com");
  await driver.click("form button[type=submit]");
  await driver.find("input[autocomplete=one-time-code]");
  await driver.type("input[autocomplete=one-time-code]", await codeFor("ben@example.com"));
  await driver.click("form button[type=submit]");
  await driver.find("nav[aria-label=Main]", 40000);
  await clickButton("LeadDesk", "nav[aria-label=Main]");
  await shows(".screen__header h1", "Tasks");
  await shows(".empty", "No tasks yet.");

  // A task for Ben and Cleo.
  await clickButton("New task", ".screen__header");
  await driver.find(".desk-modal");
  await driver.type(".desk-modal input:not([type])", "Label batch 12");
  await driver.type(".desk-modal textarea", "Two passes, then compare.");
  await clickButton("High", ".desk-modal");
  await clickButton("Add assignee", ".desk-modal");
  await clickButton("Ben Baker", ".desk-picker");
  await clickButton("Cleo Cruz", ".desk-picker");
  await clickButton("Save", ".desk-modal");
  await shows(".task-card__title", "Label batch 12");
  assert.deepEqual(await texts(".task-card__progress span:nth-child(2)"), ["0/2"]);
  // Cleo's own task is not Ben's to see: he is a lead, not an admin.
  assert.ok(!(await texts(".task-card__title")).some((t) => t.includes("Cleo's own review")));

  // Ben signs off, then takes his result back.
  await clickButton("Label batch 12", ".tasks");
  await driver.find("[role=dialog][aria-label='Task details']");
  await clickButton("Mark done", ".drawer");
  await shows(".desk-results li", "You marked it Done");
  await lookAt("drawer");
  await clickButton("Close", ".drawer__bar");
  await shows(".task-card__progress span:nth-child(2)", "1/2");
  await clickButton("Label batch 12", ".tasks");
  await clickButton("Take back my result", ".drawer");
  await shows(".desk-results li", "You haven't signed yet");
  await clickButton("Close", ".drawer__bar");
  await lookAt("tasks");

  // A pinned note goes above a newer one.
  await clickButton("Notes", "nav[aria-label='LeadDesk sections']");
  await shows(".empty", "No notes yet.");
  for (const [title, pin] of [["Quarter plan", true], ["Standup notes", false]]) {
    await clickButton("New note", ".screen__header");
    await driver.find(".desk-modal");
    await driver.type(".desk-modal input:not([type])", title);
    if (pin) await driver.click(".desk-modal input[type=checkbox]");
    await clickButton("Save", ".desk-modal");
    await shows(".note-card", title);
  }
  assert.deepEqual((await texts(".note-card .task-card__title")), ["Quarter planPinned", "Standup notes"]);
  await lookAt("notes");

  // An event for tomorrow with an alarm and two files dropped on the form.
  await clickButton("Schedule", "nav[aria-label='LeadDesk sections']");
  await shows(".empty", "No one-off events yet.");
  await clickButton("New event", ".screen__header");
  await driver.find(".desk-modal");
  await driver.type(".desk-modal input:not([type])", "Morning sync");
  await driver.execute(`
    const set = (el, value) => {
      Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), "value").set.call(el, value);
      el.dispatchEvent(new Event(el.tagName === "SELECT" ? "change" : "input", { bubbles: true }));
    };
    const tomorrow = new Date(Date.now() + 86400000);
    const day = tomorrow.getFullYear() + "-" + String(tomorrow.getMonth() + 1).padStart(2, "0") + "-" + String(tomorrow.getDate()).padStart(2, "0");
    set(document.querySelector(".desk-modal input[type=date]"), day);
    const alarm = [...document.querySelectorAll(".desk-modal select")].find((s) => [...s.options].some((o) => o.text === "10 minutes before"));
    set(alarm, "10");
    const files = new DataTransfer();
    files.items.add(new File([new Uint8Array([137, 80, 78, 71])], "board.png", { type: "image/png" }));
    files.items.add(new File(["agenda"], "agenda.txt", { type: "text/plain" }));
    const editor = document.querySelector(".file-editor");
    editor.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: files }));
    return null;`);
  await shows(".file-editor .event-files__name", "agenda.txt");
  await clickButton("Save", ".desk-modal");
  await shows(".event-card .task-card__title", "Morning sync");
  await clickButton("Morning sync", ".schedule");
  await driver.find("[role=dialog][aria-label='Event details']");
  await shows(".drawer__facts dd", "10 minutes before");
  await shows(".event-files__name", "agenda.txt");
  await lookAt("event");
  await clickButton("Close", ".drawer__bar");
  await shows(".side-menu__hint", "0 daily · 1 upcoming");

  // A task assigned to Ben from elsewhere: a notification, a toast, and "New" until he opens it.
  await serviceRest(backend, "POST", "leaddesk_tasks", { title: "Check the new guidelines", assignee_ids: [ben], status: "todo", priority: "normal" });
  const assigned = await bus.next("notify", (n) => n.summary === "Task assigned to you");
  assert.equal(assigned.body, "Check the new guidelines");
  await shows(".toast__body", "Task assigned to you");
  await clickButton("Tasks", "nav[aria-label='LeadDesk sections']");
  await waitFor("the New tag", async () => (await texts(".task-card__title")).some((t) => t === "Check the new guidelinesNew"), 15000);
  await clickButton("Check the new guidelines", ".tasks");
  await clickButton("Close", ".drawer__bar");
  await waitFor("the New tag to go", async () => (await texts(".task-card__title")).some((t) => t === "Check the new guidelines"), 15000);

  // An event Ben takes part in, with a 10-minute alarm, starting in ten minutes and a little:
  // the alarm is raised by the next tick and a countdown runs in the rail.
  const start = Date.now() + 10 * 60_000 + 15_000;
  await serviceRest(backend, "POST", "leaddesk_events", {
    title: "Client call", repeat: "none", time_zone: "UTC", starts_at: new Date(start).toISOString(),
    ends_at: new Date(start + 30 * 60_000).toISOString(), participant_ids: [ben], visibility: "leaders", alarm_minutes: 10, location: "Room 4",
  });
  const alarm = await bus.next("notify", (n) => n.summary === "Starts in 10 minutes: Client call", 90_000);
  assert.match(alarm.body, /Room 4$/);
  await shows(".countdown__body", "Client call starts in");
  await lookAt("alarm");

  // An admin sees every task.
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  await page.goto(site.url);
  await page.getByLabel("Email").fill("ann@example.com");
  await page.getByRole("button", { name: "Send code" }).click();
  await page.getByLabel("6-digit code").fill(await codeFor("ann@example.com"));
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("button", { name: "LeadDesk" }).click();
  await page.getByText("Cleo's own review").waitFor({ timeout: 20000 });
  await page.getByText("Label batch 12").waitFor();
});
