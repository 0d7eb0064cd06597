// Team chat in the real program (WebKitGTK under Xvfb, driven through
// WebKitWebDriver) against the backend stand-in with the larger demo team,
// and a colleague in headless Chromium: start a chat, send, receive live,
// open a long thread. Screenshots go to <build>/screenshots/chat/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { sleep, waitFor } from "./harness.mjs";
import { clickButton, lookAt, newestStaysInView, openConversation, screenshotFolder, signInBrowser, signInProgram, startScreenStack, texts } from "./walk.mjs";

const shots = screenshotFolder("chat");
const ENTER = "\uE007";
let stack, backend, driver, browser, site;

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
  const bo = await signInBrowser(browser, site, backend, "team002@example.com");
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

  // A new direct chat opens at once, empty.
  await clickButton(driver, "New chat");
  await driver.type("form[aria-label='New chat'] input[type=email]", `team190@example.com${ENTER}`);
  await waitFor("the new chat, open and empty", async () => (await texts(driver, ".empty"))[0] === "No messages yet. Say hello.", 20000);
  assert.deepEqual(await texts(driver, ".thread__who h1"), ["Juno Ramos"]);
  await lookAt(driver, shots, "new-chat");
});
