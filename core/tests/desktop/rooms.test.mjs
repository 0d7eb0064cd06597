// Rooms in the real program (WebKitGTK under Xvfb, driven through
// WebKitWebDriver) against the stand-in's demo rooms: a non-member sees the
// page and the join note; joining shows links, members, the form and the
// chat; the form refuses a repeat; leaving returns to the page. Screenshots go
// to <build>/screenshots/rooms/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { serviceRest } from "../../../ui/e2e/harness.mjs";
import { waitFor } from "./harness.mjs";
import { clickButton, lookAt, screenshotFolder, shows, signInProgram, startScreenStack, texts } from "./walk.mjs";

const shots = screenshotFolder("rooms");
const ENTER = "\uE007";
let stack, backend, driver;

const choose = (css, value) =>
  driver.execute(`
    const select = document.querySelector(${JSON.stringify(css)});
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, ${JSON.stringify(value)});
    select.dispatchEvent(new Event("change", { bubbles: true }));
    return null;`);

before(
  async () => {
    stack = await startScreenStack("rooms-desktop", {
      seed: async (b) => {
        // A room with a blank title, and the room whose page is the earn page.
        await serviceRest(b, "POST", "conversations", [
          { kind: "room", title: "  ", description: null },
          {
            kind: "room",
            title: "Payouts",
            description: "Hand in tasks, get paid",
            slug: "earn-reward-aicredits",
            page: "Tasks earn **credits**.",
            form: { fields: [{ id: "task", label: "Task link", type: "text", required: true, format: "url" }] },
          },
        ]);
      },
    });
    ({ backend, driver } = stack);
  },
  { timeout: 300_000 },
);

after(() => stack?.stop());

test("a trainer joins a room, uses its form and chat, and leaves it", { timeout: 240_000 }, async () => {
  await signInProgram(driver, backend, "cleo@example.com");

  await clickButton(driver, "Rooms", "nav[aria-label=Main]");
  await shows(driver, "ul[aria-label=Rooms] .chat-row__title", "Welcome");
  assert.deepEqual(await texts(driver, "ul[aria-label=Rooms] .chat-row__title"), ["Room", "Payouts", "Welcome"]);
  assert.deepEqual(await texts(driver, "ul[aria-label=Rooms] .chat-row__preview"), ["Topic room", "Hand in tasks, get paid", "Start here: how the team works"]);

  // Not a member: the page and the join note only, and a locked chat.
  await clickButton(driver, "Welcome", "ul[aria-label=Rooms]");
  await shows(driver, ".markdown h2", "Welcome to the team");
  await shows(driver, ".room__join-note", "Join the room to chat with its members, fill in its form and see its links.");
  assert.deepEqual(await texts(driver, "#room-links"), []);
  await shows(driver, ".room-locked p", "Join Welcome to talk with its members");
  await lookAt(driver, shots, "outside");

  // Joining shows the form, links, members and the chat.
  await clickButton(driver, "Join room", ".room-page__head");
  await shows(driver, ".room-links__title", "Team handbook");
  assert.ok((await texts(driver, ".room-links a")).some((t) => t.includes("example.com")));
  await shows(driver, ".room-members li", "Cleo Cruz (you)");
  await driver.find("textarea[aria-label='Write a message']");

  // The form: the same answers twice are refused; one changed character sends.
  await driver.type("#room-field-link", "https://example.org/task-1");
  await choose("#room-field-kind", "Review");
  await clickButton(driver, "Send", ".room-form");
  await shows(driver, ".room-form .notice", "Sent. Thank you.");
  await shows(driver, ".room-form__history dd", "https://example.org/task-1");
  await driver.type("#room-field-link", "https://example.org/task-1");
  await choose("#room-field-kind", "Review");
  await clickButton(driver, "Send", ".room-form");
  await shows(driver, ".room-form .form-error", "You've already submitted this. Change something before sending it again.");
  await driver.type("#room-field-link", "2");
  await clickButton(driver, "Send", ".room-form");
  await waitFor("the second submission", async () => (await texts(driver, ".room-form__history li")).length === 2, 15000);

  // The room chat is a thread like any other.
  await driver.type("textarea[aria-label='Write a message']", `Hello room${ENTER}`);
  await shows(driver, ".message__body", "Hello room");
  await lookAt(driver, shots, "member");

  // Leaving returns to the page with the join button.
  await clickButton(driver, "Leave", ".room-page__head");
  await shows(driver, ".room-page__head button", "Join room");
  await shows(driver, ".room-locked h2", "Room chat");

  // The earn page counts the user's submissions.
  await clickButton(driver, "Payouts", "ul[aria-label=Rooms]");
  await shows(driver, ".room__join-note", "Join the room to submit tasks and track your payouts.");
  await clickButton(driver, "Join room", ".room-page__head");
  await shows(driver, ".earn-tile", "tasks submitted");
  await driver.type("#room-field-task", "https://example.org/paid-1");
  await clickButton(driver, "Submit", ".room-form");
  await shows(driver, ".earn-tile", "1task submitted");
  await lookAt(driver, shots, "earn");
});
