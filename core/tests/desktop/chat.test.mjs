// Team chat in the real program (WebKitGTK under Xvfb, driven through
// WebKitWebDriver) against the backend stand-in with the larger demo team,
// and colleagues in headless Chromium: start a chat, send, receive live,
// open a long thread, read it scrolled up while others write, and get
// around by keyboard. Screenshots go to <build>/screenshots/chat/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { sleep, waitFor } from "./harness.mjs";
import { clickButton, lookAt, newestStaysInView, openConversation, screenshotFolder, signInBrowser, signInProgram, startScreenStack, texts } from "./walk.mjs";

const shots = screenshotFolder("chat");
const ENTER = "\uE007";
const TAB = "\uE004";
const SHIFT = "\uE008";
const DOWN = "\uE015";
const UP = "\uE013";
let stack, backend, driver, browser, site, bo;

const LOG = "[role=log][aria-label=Conversation]";
/** What has the keyboard focus: its accessible name or text, and what it is. */
const focused = () =>
  driver.execute(`const a = document.activeElement;
    return a ? { name: (a.getAttribute("aria-label") || a.textContent || "").trim().slice(0, 40), tag: a.tagName, row: !!a.closest("ul[aria-label=Conversations]"), message: a.dataset.messageId ?? null } : null;`);
/** Presses keys as a person does, `held` held down throughout. */
const press = (keys, held = []) =>
  driver.request("POST", `/session/${driver.session}/actions`, {
    actions: [
      {
        type: "key",
        id: "keyboard",
        actions: [
          ...held.map((value) => ({ type: "keyDown", value })),
          ...[...keys].flatMap((value) => [
            { type: "keyDown", value },
            { type: "keyUp", value },
          ]),
          ...held.map((value) => ({ type: "keyUp", value })),
        ],
      },
    ],
  });

before(
  async () => {
    stack = await startScreenStack("chat-desktop", { team: true, browser: true });
    ({ backend, driver, browser, site } = stack);
  },
  { timeout: 300_000 },
);

after(() => stack?.stop());

test("two colleagues chat live; a long thread opens at its newest 500 messages", { timeout: 240_000 }, async () => {
  await signInProgram(driver, backend, "team001@example.com");
  await driver.find("ul[aria-label=Conversations] li", 40000);
  await lookAt(driver, shots, "list");

  // Ada Hale (team001) writes to Bo Hale (team002), who has the chat open in a browser.
  bo = await signInBrowser(browser, site, backend, "team002@example.com");
  await bo.getByRole("button", { name: /Ada Hale/ }).click();
  await bo.getByRole("log", { name: "Conversation" }).waitFor();

  await openConversation(driver, "Bo Hale");
  await driver.find("[role=log][aria-label=Conversation]");
  await driver.type("textarea[aria-label='Write a message']", `Hi Bo, batch 7 is ready${ENTER}`);
  await bo.locator(".message__body", { hasText: "Hi Bo, batch 7 is ready" }).waitFor({ timeout: 15000 });

  // Bo answers; the program shows it live, and the list's preview follows.
  await bo.getByLabel("Write a message").fill("Thanks Ada, on it");
  await bo.keyboard.press("Enter");
  await waitFor("Bo's answer in the program", async () => (await texts(driver, ".message__body")).includes("Thanks Ada, on it"), 15000);
  const preview = await texts(driver, "ul[aria-label=Conversations] li:first-child .chat-row__preview");
  assert.deepEqual(preview, ["Thanks Ada, on it"]);
  await lookAt(driver, shots, "thread");
  await newestStaysInView(driver);

  // A conversation of 600 messages opens at its end, and scrolling up reaches its newest 500th.
  await openConversation(driver, "Long thread");
  await waitFor("the long thread", async () => (await texts(driver, ".message__body")).at(-1) === "Morning! Picking up batch 600 now.", 20000);
  await waitFor(
    "all 500 by scrolling up",
    async () => {
      await driver.execute(`document.querySelector("[role=log][aria-label=Conversation]").scrollTop = 0; return null;`);
      await sleep(300);
      return (await texts(driver, ".message__body")).length === 500;
    },
    30000,
  );
  const bodies = await texts(driver, ".message__body");
  assert.equal(bodies.at(-1), "Morning! Picking up batch 600 now.");
  assert.equal(bodies[0], "Uploading the notes from today's review.");

  // A new direct chat opens at once, empty, with the keyboard in its composer.
  await clickButton(driver, "New chat");
  await driver.type("form[aria-label='New chat'] input[type=email]", `team190@example.com${ENTER}`);
  await waitFor("the new chat, open and empty", async () => (await texts(driver, ".empty"))[0] === "No messages yet. Say hello.", 20000);
  assert.deepEqual(await texts(driver, ".thread__who h1"), ["Juno Ramos"]);
  await waitFor("the composer to have the keyboard", async () => (await focused())?.name === "Write a message", 5000);
  await lookAt(driver, shots, "new-chat");
});

test("a thread scrolled up stays where it is while others write, type and send elsewhere, and marks what is new", { timeout: 240_000 }, async () => {
  // Rosa Hale (team018) is in the long thread with Ada.
  const rosa = await signInBrowser(browser, site, backend, "team018@example.com");
  await rosa.getByRole("button", { name: /Long thread/ }).click();
  await rosa.getByRole("log", { name: "Conversation" }).waitFor();
  await openConversation(driver, "Long thread");
  await waitFor("the long thread at its end", async () => (await texts(driver, ".message__body")).at(-1) === "Morning! Picking up batch 600 now.", 20000);

  // Ada scrolls up 1,500 pixels from the end and reads there.
  await driver.execute(`const log = document.querySelector("${LOG}"); log.scrollTop = log.scrollHeight - log.clientHeight - 1500; return null;`);
  const reading = () =>
    driver.execute(`const log = document.querySelector("${LOG}");
      const top = log.getBoundingClientRect().top;
      const first = [...log.querySelectorAll("[data-message-id]")].find((m) => m.getBoundingClientRect().bottom > top);
      return { id: first.dataset.messageId, at: Math.round(first.getBoundingClientRect().top - top), fromEnd: Math.round(log.scrollHeight - log.scrollTop - log.clientHeight) };`);
  await waitFor("the scroll to settle", async () => (await reading()).fromEnd >= 1400, 5000);
  const before = await reading();

  // Rosa types and writes twice in the thread; Bo writes in his chat with Ada.
  await rosa.getByLabel("Write a message").pressSequentially("Batch 601");
  await waitFor("Rosa typing", async () => (await texts(driver, ".thread__typing"))[0].includes("Rosa Hale is typing"), 20000);
  await rosa.keyboard.press("Enter");
  await rosa.getByLabel("Write a message").fill("and batch 602");
  await rosa.keyboard.press("Enter");
  await bo.getByLabel("Write a message").fill("Elsewhere: done with 7");
  await bo.keyboard.press("Enter");
  await waitFor(
    "Bo's message in the list",
    async () => (await texts(driver, "ul[aria-label=Conversations] .chat-row__preview")).includes("Elsewhere: done with 7"),
    20000,
  );
  await waitFor("the new messages mark", async () => (await texts(driver, ".thread__jump")).some((t) => t.includes("New messages")), 20000);
  const after = await reading();
  assert.equal(after.id, before.id, "the message read is still the first in view");
  assert.ok(Math.abs(after.at - before.at) <= 2, `it stayed in place (${before.at} → ${after.at})`);
  await lookAt(driver, shots, "new-messages");

  // The mark jumps to the latest.
  await clickButton(driver, "New messages", ".thread__log");
  await waitFor("the thread at its end", async () => (await reading()).fromEnd <= 80, 5000);
  assert.equal((await texts(driver, ".message__body")).at(-1), "and batch 602");
  await waitFor("the mark to go", async () => (await texts(driver, ".thread__jump")).length === 0, 5000);
});

test("lists and logs are one Tab stop each with the arrow keys inside; the title bar is in the Tab order", { timeout: 120_000 }, async () => {
  await openConversation(driver, "Long thread");
  await driver.find(`${LOG} [data-message-id]`);
  // 300 conversations, one Tab stop: the open one.
  const stops = await driver.execute(
    `return [...document.querySelectorAll("ul[aria-label=Conversations] button")].filter((b) => b.tabIndex >= 0).map((b) => b.textContent);`,
  );
  assert.equal(stops.length, 1);
  assert.match(stops[0], /Long thread/);
  await driver.execute(`document.querySelector("ul[aria-label=Conversations] [aria-current=true]").focus(); return null;`);
  await press(DOWN);
  const next = await focused();
  assert.ok(next.row && !next.name.includes("Long thread"), `the next row has the focus (${next.name})`);
  await press(TAB);
  assert.ok(!(await focused()).row, "Tab leaves the list");

  // The log: one stop, the newest message; up to the one before, and Enter opens its actions.
  await driver.execute(`document.querySelector("textarea[aria-label='Write a message']").focus(); return null;`);
  const messageStops = await driver.execute(
    `return [...document.querySelectorAll("${LOG} [data-message-id], ${LOG} button, ${LOG} a")].filter((e) => e.tabIndex >= 0).length;`,
  );
  assert.equal(messageStops, 1);
  await driver.execute(`document.querySelector("${LOG} [data-message-id][tabindex='0']").focus(); return null;`);
  const newest = (await focused()).message;
  await press(UP);
  const earlier = await focused();
  assert.ok(earlier.message && earlier.message !== newest, "the message before has the focus");
  await press(ENTER);
  await driver.find("[role=menu][aria-label='Message actions']");
  await press("\uE00C"); // Escape

  // From the first item of the navigation, Shift+Tab reaches the window's own buttons.
  await driver.execute(`document.querySelector("nav[aria-label=Main] button").focus(); return null;`);
  await press(TAB, [SHIFT]);
  assert.equal((await focused()).name, "Close");
});
