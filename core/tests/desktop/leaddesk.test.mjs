// The lead desk in the real program (WebKitGTK under Xvfb, driven through
// WebKitWebDriver) against the stand-in's demo team, with an admin in
// headless Chromium: an alarm raised shortly after sign-in while the desk
// was never opened, tasks with two assignees and their sign-offs, who sees
// which task, notes, events, and the history behind the desk's windows.
// The tests run in order on one signed-in program. Screenshots go to
// <build>/screenshots/leaddesk/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { serviceRest } from "../../../ui/e2e/harness.mjs";
import { waitFor } from "./harness.mjs";
import { clickButton, lookAt, screenshotFolder, shows, signInBrowser, signInProgram, startScreenStack, texts } from "./walk.mjs";

const shots = screenshotFolder("leaddesk");
let stack, backend, driver, bus, browser, site, ben;
const DAY = 86_400_000;
const ago = (days) => new Date(Date.now() - days * DAY).toISOString();

before(
  async () => {
    stack = await startScreenStack("leaddesk-desktop", {
      bus: true,
      browser: true,
      seed: async (b) => {
        // Cleo leads too, so that a task can have two lead assignees; a task only Cleo has.
        const users = await serviceRest(b, "GET", "profiles?select=id,display_name");
        const cleo = users.find((u) => u.display_name === "Cleo Cruz").id;
        ben = users.find((u) => u.display_name === "Ben Baker").id;
        await serviceRest(b, "PATCH", `profiles?id=eq.${cleo}`, { role: "Leadership" });
        await serviceRest(b, "POST", "leaddesk_tasks", { title: "Cleo's own review", assignee_ids: [cleo], status: "todo", priority: "normal" });
        // History behind the desk's windows: a task finished long ago and an event of last month.
        await serviceRest(b, "POST", "leaddesk_tasks", { title: "Archive the 2025 sets", status: "done", created_at: ago(90), updated_at: ago(60) });
        await serviceRest(b, "POST", "leaddesk_events", {
          title: "Last month's retro",
          repeat: "none",
          time_zone: "UTC",
          starts_at: ago(30),
          ends_at: new Date(Date.parse(ago(30)) + 3_600_000).toISOString(),
          visibility: "leaders",
        });
      },
    });
    ({ backend, driver, bus, browser, site } = stack);
  },
  { timeout: 300_000 },
);

after(() => stack?.stop());

test("a lead gets an alarm due two minutes after sign-in without ever opening the desk", { timeout: 360_000 }, async () => {
  // Made before Ben signs in, its notification already delivered: only the notifier's own start-up read can know it.
  const [kickOff] = await serviceRest(backend, "POST", "leaddesk_events", {
    title: "Kick-off",
    repeat: "none",
    time_zone: "UTC",
    starts_at: new Date(Date.now() + 12 * 60_000).toISOString(),
    ends_at: new Date(Date.now() + 42 * 60_000).toISOString(),
    participant_ids: [ben],
    visibility: "leaders",
    alarm_minutes: 10,
  });
  await serviceRest(backend, "PATCH", `leaddesk_notifications?user_id=eq.${ben}`, { delivered_at: new Date().toISOString() });
  await signInProgram(driver, backend, "ben@example.com");
  const alarm = await bus.next("notify", (n) => n.summary === "Starts in 10 minutes: Kick-off", 210_000);
  assert.match(alarm.body, /–/);
  await shows(driver, ".countdown__body", "Kick-off starts in");
  assert.equal(await driver.execute(`return document.querySelector("section.desk") === null;`), true, "the desk stayed closed");
  // Gone at the backend: the countdown goes with the row's broadcast.
  await serviceRest(backend, "DELETE", `leaddesk_events?id=eq.${kickOff.id}`);
  await waitFor("the countdown to go", async () => (await texts(driver, ".countdown__body")).length === 0, 15000);
});

test("a lead plans a task for two, signs it off and takes it back; notes; who sees which task", { timeout: 240_000 }, async () => {
  await clickButton(driver, "LeadDesk", "nav[aria-label=Main]");
  await shows(driver, ".screen__header h1", "Tasks");
  await shows(driver, ".empty-state p", "No tasks yet.");
  // A task finished two months ago is behind the window until asked for.
  await shows(driver, ".desk-history p", "Showing open tasks and those finished since");
  await lookAt(driver, shots, "tasks-window");
  await clickButton(driver, "Show older tasks", ".desk-history");
  await shows(driver, ".task-card__title", "Archive the 2025 sets");
  await shows(driver, ".desk-history p", "Showing every task.");

  // A task for Ben and Cleo.
  await clickButton(driver, "New task", ".screen__header");
  await driver.find(".desk-modal");
  await driver.type(".desk-modal input:not([type])", "Label batch 12");
  await driver.type(".desk-modal textarea", "Two passes, then compare.");
  await clickButton(driver, "High", ".desk-modal");
  await clickButton(driver, "Add assignee", ".desk-modal");
  await clickButton(driver, "Ben Baker", ".desk-picker");
  await clickButton(driver, "Cleo Cruz", ".desk-picker");
  await clickButton(driver, "Save", ".desk-modal");
  await shows(driver, ".task-card__title", "Label batch 12");
  assert.deepEqual(await texts(driver, ".task-card__progress span:nth-child(2)"), ["0/2"]);
  // Cleo's own task is not Ben's to see: he is a lead, not an admin.
  assert.ok(!(await texts(driver, ".task-card__title")).some((t) => t.includes("Cleo's own review")));

  // Ben signs off, then takes his result back.
  await clickButton(driver, "Label batch 12", ".tasks");
  await driver.find("[role=dialog][aria-label='Task details']");
  await clickButton(driver, "Mark done", ".drawer");
  await shows(driver, ".desk-results li", "You marked it Done");
  await lookAt(driver, shots, "drawer");
  await clickButton(driver, "Close", ".drawer__bar");
  await shows(driver, ".task-card__progress span:nth-child(2)", "1/2");
  await clickButton(driver, "Label batch 12", ".tasks");
  await clickButton(driver, "Take back my result", ".drawer");
  await shows(driver, ".desk-results li", "You haven't signed yet");
  await clickButton(driver, "Close", ".drawer__bar");
  await lookAt(driver, shots, "tasks");

  // A pinned note goes above a newer one.
  await clickButton(driver, "Notes", "nav[aria-label='LeadDesk sections']");
  await shows(driver, ".empty-state p", "No notes yet.");
  for (const [title, pin] of [
    ["Quarter plan", true],
    ["Standup notes", false],
  ]) {
    await clickButton(driver, "New note", ".screen__header");
    await driver.find(".desk-modal");
    await driver.type(".desk-modal input:not([type])", title);
    if (pin) await driver.click(".desk-modal input[type=checkbox]");
    await clickButton(driver, "Save", ".desk-modal");
    await shows(driver, ".note-card", title);
  }
  assert.deepEqual(await texts(driver, ".note-card .task-card__title"), ["Quarter planPinned", "Standup notes"]);
  await lookAt(driver, shots, "notes");

  // An event for tomorrow with an alarm and two files dropped on the form.
  await clickButton(driver, "Schedule", "nav[aria-label='LeadDesk sections']");
  await shows(driver, ".empty-state p", "No one-off events yet.");
  await clickButton(driver, "New event", ".screen__header");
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
  await shows(driver, ".file-editor .event-files__name", "agenda.txt");
  await clickButton(driver, "Save", ".desk-modal");
  await shows(driver, ".event-card .task-card__title", "Morning sync");
  await clickButton(driver, "Morning sync", ".schedule");
  await driver.find("[role=dialog][aria-label='Event details']");
  await shows(driver, ".drawer__facts dd", "10 minutes before");
  await shows(driver, ".event-files__name", "agenda.txt");
  await lookAt(driver, shots, "event");
  await clickButton(driver, "Close", ".drawer__bar");
  await shows(driver, ".side-menu__hint", "0 daily · 1 upcoming");
  // Last month's event comes when asked for.
  assert.ok(!(await texts(driver, ".event-card .task-card__title")).some((t) => t.includes("Last month's retro")));
  await clickButton(driver, "Load earlier events", ".desk-history");
  await shows(driver, ".event-card .task-card__title", "Last month's retro");
  await shows(driver, ".desk-history p", "Showing every event.");
  await lookAt(driver, shots, "schedule");

  // A task assigned to Ben from elsewhere: a notification, a toast, and "New" until he opens it.
  await serviceRest(backend, "POST", "leaddesk_tasks", { title: "Check the new guidelines", assignee_ids: [ben], status: "todo", priority: "normal" });
  const assigned = await bus.next("notify", (n) => n.summary === "Task assigned to you");
  assert.equal(assigned.body, "Check the new guidelines");
  await shows(driver, ".toast__body", "Task assigned to you");
  await clickButton(driver, "Tasks", "nav[aria-label='LeadDesk sections']");
  await waitFor("the New tag", async () => (await texts(driver, ".task-card__title")).some((t) => t === "Check the new guidelinesNew"), 15000);
  await clickButton(driver, "Check the new guidelines", ".tasks");
  await clickButton(driver, "Close", ".drawer__bar");
  await waitFor("the New tag to go", async () => (await texts(driver, ".task-card__title")).some((t) => t === "Check the new guidelines"), 15000);

  // An event Ben takes part in, with a 10-minute alarm, starting in ten minutes and a little:
  // the alarm is raised by the next tick and a countdown runs in the rail.
  const start = Date.now() + 10 * 60_000 + 15_000;
  await serviceRest(backend, "POST", "leaddesk_events", {
    title: "Client call",
    repeat: "none",
    time_zone: "UTC",
    starts_at: new Date(start).toISOString(),
    ends_at: new Date(start + 30 * 60_000).toISOString(),
    participant_ids: [ben],
    visibility: "leaders",
    alarm_minutes: 10,
    location: "Room 4",
  });
  const alarm = await bus.next("notify", (n) => n.summary === "Starts in 10 minutes: Client call", 90_000);
  assert.match(alarm.body, /Room 4$/);
  await shows(driver, ".countdown__body", "Client call starts in");
  await lookAt(driver, shots, "alarm");

  // An admin sees every task.
  const page = await signInBrowser(browser, site, backend, "ann@example.com");
  await page.getByRole("button", { name: "LeadDesk" }).click();
  await page.getByText("Cleo's own review").waitFor({ timeout: 20000 });
  await page.getByText("Label batch 12").waitFor();
});
