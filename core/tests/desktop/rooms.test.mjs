// Rooms in the real program (WebKitGTK under Xvfb, driven through
// WebKitWebDriver) against the stand-in's demo rooms: the list puts the
// user's rooms first and numbers in order, and shows a room added meanwhile;
// a non-member sees the page and the join note; joining shows links,
// members, the form and the chat with the keyboard in it; the form refuses a
// repeat and a number it cannot read; Rooms and Chats each come back to
// their own conversation; leaving returns to the page. Screenshots go to
// <build>/screenshots/rooms/.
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
          { kind: "room", title: "Topic 10", description: "The tenth topic" },
          { kind: "room", title: "Topic 2", description: "The second topic" },
          {
            kind: "room",
            title: "Payouts",
            description: "Hand in tasks, get paid",
            slug: "earn-reward-aicredits",
            page: "Tasks earn **credits**.",
            form: {
              fields: [
                { id: "task", label: "Task link", type: "text", required: true, format: "url" },
                { id: "hours", label: "Hours", type: "number", min: 1 },
              ],
            },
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
  const titles = () => texts(driver, "ul[aria-label=Rooms] .chat-row__title");
  assert.deepEqual(await titles(), ["Payouts", "Room", "Topic 2", "Topic 10", "Welcome"]);
  assert.deepEqual((await texts(driver, "ul[aria-label=Rooms] .chat-row__preview")).slice(0, 2), ["Hand in tasks, get paid", "Topic room"]);

  // A room an admin adds now shows without anything opened again.
  await serviceRest(backend, "POST", "conversations", { kind: "room", title: "Topic 3", description: "The third topic" });
  await waitFor(
    "the new room in its place",
    async () => JSON.stringify(await titles()) === JSON.stringify(["Payouts", "Room", "Topic 2", "Topic 3", "Topic 10", "Welcome"]),
    20000,
  );

  // Not a member: the page and the join note only, and a locked chat.
  await clickButton(driver, "Welcome", "ul[aria-label=Rooms]");
  await shows(driver, ".markdown h2", "Welcome to the team");
  await shows(driver, ".room__join-note", "Join the room to chat with its members, fill in its form and see its links.");
  assert.deepEqual(await texts(driver, "#room-links"), []);
  await shows(driver, ".room-locked p", "Join Welcome to talk with its members");
  await lookAt(driver, shots, "outside");

  // Joining shows the form, links, members and the chat, headed "Chat", with the keyboard in its composer.
  await clickButton(driver, "Join room", ".room-page__head");
  await shows(driver, ".room-links__title", "Team handbook");
  assert.ok((await texts(driver, ".room-links a")).some((t) => t.includes("example.com")));
  await shows(driver, ".room-members li", "Cleo Cruz (you)");
  await driver.find("textarea[aria-label='Write a message']");
  await waitFor(
    "the composer to have the keyboard",
    async () => (await driver.execute(`return document.activeElement?.getAttribute("aria-label");`)) === "Write a message",
    10000,
  );
  assert.deepEqual(await texts(driver, ".room__chat .thread__who h2, .room__chat .thread__who p"), ["Chat", "3 members"]);
  assert.deepEqual(await texts(driver, ".room__chat .thread__photo"), []);
  await waitFor("the user's room first", async () => (await titles())[0] === "Welcome", 15000);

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

  // Chats and Rooms each come back to their own conversation: the group in
  // Chats, the room with its chat (no "Join room") in Rooms.
  await clickButton(driver, "Chats", "nav[aria-label=Main]");
  await waitFor("nothing open in Chats yet", async () => (await texts(driver, ".thread__who h1"))[0] === "Messages", 10000);
  await clickButton(driver, "Team", "ul[aria-label=Conversations]");
  await shows(driver, ".thread__who h1", "Team");
  await clickButton(driver, "Rooms", "nav[aria-label=Main]");
  await shows(driver, ".room__chat .message__body", "Hello room");
  assert.deepEqual(await texts(driver, ".room-page__head button"), ["Leave"]);
  assert.deepEqual(await texts(driver, ".room-locked"), []);
  await clickButton(driver, "Chats", "nav[aria-label=Main]");
  await shows(driver, "ul[aria-label=Conversations] [aria-current=true] .chat-row__title", "Team");
  await shows(driver, ".thread__who h1", "Team");
  await clickButton(driver, "Rooms", "nav[aria-label=Main]");
  await shows(driver, ".room__chat .message__body", "Hello room");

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
  // A number the field cannot read is refused, not sent empty.
  await driver.type("#room-field-hours", "1e");
  await clickButton(driver, "Submit", ".room-form");
  await shows(driver, ".room-form .field__error", "Hours must be a number.");
  assert.deepEqual(await texts(driver, ".room-form .notice"), []);
  await driver.type("#room-field-hours", "\uE003\uE0032"); // two backspaces, then 2
  await clickButton(driver, "Submit", ".room-form");
  await shows(driver, ".earn-tile", "1task submitted");
  await lookAt(driver, shots, "earn");
});
