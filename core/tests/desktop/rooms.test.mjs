// Rooms in the real program (WebKitGTK under Xvfb, driven through
// WebKitWebDriver) against the stand-in's demo rooms: a non-member sees the
// page and the join note; joining shows links, members, the form and the
// chat; the form refuses a repeat; leaving returns to the page. Screenshots go
// to <build>/screenshots/rooms/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { buildInterface, latestCode, removeDir, serviceRest, startBackend, tempDir } from "../../../ui/e2e/harness.mjs";
import { Desktop, Driver, sleep, waitFor } from "./harness.mjs";

const shots = join(resolve(process.env.TALLOWIN_BUILD ?? "build"), "screenshots", "rooms");
const ENTER = "\uE007";
let work, backend, desktop, driver;

const texts = (css) => driver.execute(`return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent);`);
const clickButton = (text, within = "body") =>
  driver.execute(`[...document.querySelectorAll(${JSON.stringify(`${within} button`)})].find((b) => b.textContent.includes(${JSON.stringify(text)})).click(); return null;`);
const shows = (css, text) => waitFor(`"${text}" in ${css}`, async () => (await texts(css)).some((t) => t.includes(text)), 15000);
const choose = (css, value) =>
  driver.execute(`
    const select = document.querySelector(${JSON.stringify(css)});
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, ${JSON.stringify(value)});
    select.dispatchEvent(new Event("change", { bubbles: true }));
    return null;`);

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
  work = tempDir("rooms-desktop");
  backend = await startBackend(work);
  // A room with a blank title, and the room whose page is the earn page.
  await serviceRest(backend, "POST", "conversations", [
    { kind: "room", title: "  ", description: null },
    { kind: "room", title: "Payouts", description: "Hand in tasks, get paid", slug: "earn-reward-aicredits", page: "Tasks earn **credits**.",
      form: { fields: [{ id: "task", label: "Task link", type: "text", required: true, format: "url" }] } },
  ]);
  buildInterface(join(work, "dist"), backend);
  mkdirSync(shots, { recursive: true });
  desktop = await Desktop.start();
  driver = await Driver.start(desktop, [], { env: { TALLOWIN_TEST_UI_DIST: join(work, "dist") } });
  await waitFor("the window", async () => (await desktop.viewableCount()) === 1);
}, { timeout: 300_000 });

after(async () => {
  await driver?.stop();
  await desktop?.stop();
  await backend?.stop();
  if (work) removeDir(work);
});

test("a trainer joins a room, uses its form and chat, and leaves it", { timeout: 240_000 }, async () => {
  await driver.type("input[type=email]", "cleo@example.com");
  await driver.click("form button[type=submit]");
  await driver.find("input[autocomplete=one-time-code]");
  const code = await waitFor("the code", () => latestCode(backend, "cleo@example.com").catch(() => null), 20000);
  await driver.type("input[autocomplete=one-time-code]", code);
  await driver.click("form button[type=submit]");
  await driver.find("nav[aria-label=Main]", 40000);

  await clickButton("Rooms", "nav[aria-label=Main]");
  await shows("ul[aria-label=Rooms] .chat-row__title", "Welcome");
  assert.deepEqual(await texts("ul[aria-label=Rooms] .chat-row__title"), ["Room", "Payouts", "Welcome"]);
  assert.deepEqual(await texts("ul[aria-label=Rooms] .chat-row__preview"), ["Topic room", "Hand in tasks, get paid", "Start here: how the team works"]);

  // Not a member: the page and the join note only, and a locked chat.
  await clickButton("Welcome", "ul[aria-label=Rooms]");
  await shows(".markdown h2", "Welcome to the team");
  await shows(".room__join-note", "Join the room to chat with its members, fill in its form and see its links.");
  assert.deepEqual(await texts("#room-links"), []);
  await shows(".room-locked p", "Join Welcome to talk with its members");
  await lookAt("outside");

  // Joining shows the form, links, members and the chat.
  await clickButton("Join room", ".room-page__head");
  await shows(".room-links__title", "Team handbook");
  assert.ok((await texts(".room-links a")).some((t) => t.includes("example.com")));
  await shows(".room-members li", "Cleo Cruz (you)");
  await driver.find("textarea[aria-label='Write a message']");

  // The form: the same answers twice are refused; one changed character sends.
  await driver.type("#room-field-link", "https://example.org/task-1");
  await choose("#room-field-kind", "Review");
  await clickButton("Send", ".room-form");
  await shows(".room-form .notice", "Sent. Thank you.");
  await shows(".room-form__history dd", "https://example.org/task-1");
  await driver.type("#room-field-link", "https://example.org/task-1");
  await choose("#room-field-kind", "Review");
  await clickButton("Send", ".room-form");
  await shows(".room-form .form-error", "You've already submitted this. Change something before sending it again.");
  await driver.type("#room-field-link", "2");
  await clickButton("Send", ".room-form");
  await waitFor("the second submission", async () => (await texts(".room-form__history li")).length === 2, 15000);

  // The room chat is a thread like any other.
  await driver.type("textarea[aria-label='Write a message']", `Hello room${ENTER}`);
  await shows(".message__body", "Hello room");
  await lookAt("member");

  // Leaving returns to the page with the join button.
  await clickButton("Leave", ".room-page__head");
  await shows(".room-page__head button", "Join room");
  await shows(".room-locked h2", "Room chat");

  // The earn page counts the user's submissions.
  await clickButton("Payouts", "ul[aria-label=Rooms]");
  await shows(".room__join-note", "Join the room to submit tasks and track your payouts.");
  await clickButton("Join room", ".room-page__head");
  await shows(".earn-tile", "tasks submitted");
  await driver.type("#room-field-task", "https://example.org/paid-1");
  await clickButton("Submit", ".room-form");
  await shows(".earn-tile", "1task submitted");
  await lookAt("earn");
});
