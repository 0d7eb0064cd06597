// Team chat in the real program (WebKitGTK under Xvfb, driven through
// WebKitWebDriver) against the backend stand-in with the larger demo team,
// and a colleague in headless Chromium: start a chat, send, receive live,
// open a long thread. Screenshots go to <build>/screenshots/chat/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { buildInterface, latestCode, launchBrowser, removeDir, serveStatic, startBackend, tempDir } from "../../../ui/e2e/harness.mjs";
import { Desktop, Driver, sleep, waitFor } from "./harness.mjs";

const shots = join(resolve(process.env.TALLOWIN_BUILD ?? "build"), "screenshots", "chat");
const ENTER = "\uE007";
let work, backend, site, desktop, driver, browser;

/** The sign-in code sent to `email`, once the stand-in has sent one. */
const codeFor = (email) => waitFor(`a code for ${email}`, () => latestCode(backend, email).catch(() => null), 20000);

/** The text of every element matching `css`, read in the page. */
const texts = (css) => driver.execute(`return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent);`);

/** Screenshots of the window in both themes, at the smallest window size and a large one. */
async function lookAt(name) {
  for (const [size, width, height] of [["small", 880, 640], ["large", 1280, 800]]) {
    await driver.request("POST", `/session/${driver.session}/window/rect`, { width, height }).catch(() => null);
    for (const theme of ["light", "dark"]) {
      await driver.execute(`document.documentElement.dataset.theme = ${JSON.stringify(theme)}; return null;`);
      await sleep(800);
      writeFileSync(join(shots, `${name}-${size}-${theme}.png`), await driver.screenshot());
    }
  }
  await driver.execute(`delete document.documentElement.dataset.theme; return null;`);
}

/**
 * Clicks the conversation titled `title`, scrolling the rail down until its
 * row is rendered, as a person would.
 */
const openConversation = (title) =>
  waitFor(`the row of ${title}`, () =>
    driver.execute(`
      const row = [...document.querySelectorAll("ul[aria-label=Conversations] button")].find((b) => b.textContent.includes(${JSON.stringify(title)}));
      if (row) return row.click(), true;
      const rail = document.querySelector(".rail");
      rail.scrollTop = rail.scrollHeight;
      return null;`), 20000);

/** Clicks the first button (inside `within`) whose text holds `text`. */
const clickButton = (text, within = "body") =>
  driver.execute(`[...document.querySelectorAll(${JSON.stringify(`${within} button`)})].find((b) => b.textContent.includes(${JSON.stringify(text)})).click(); return null;`);

async function signInProgram(email) {
  await driver.type("input[type=email]", email);
  await driver.click("form button[type=submit]");
  await driver.find("input[autocomplete=one-time-code], input[inputmode=numeric]");
  await driver.type("input[autocomplete=one-time-code], input[inputmode=numeric]", await codeFor(email));
  await driver.click("form button[type=submit]");
  await driver.find("nav[aria-label=Main]", 40000);
}

async function signInBrowser(email) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 780 } });
  const page = await context.newPage();
  await page.goto(site.url);
  await page.getByLabel("Email").fill(email);
  await page.getByRole("button", { name: "Send code" }).click();
  await page.getByLabel("6-digit code").fill(await codeFor(email));
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("list", { name: "Conversations" }).waitFor({ timeout: 40000 });
  return page;
}

before(async () => {
  work = tempDir("chat-desktop");
  backend = await startBackend(work, { team: true });
  buildInterface(join(work, "dist"), backend);
  mkdirSync(shots, { recursive: true });
  desktop = await Desktop.start();
  driver = await Driver.start(desktop, [], { env: { TALLOWIN_TEST_UI_DIST: join(work, "dist") } });
  await waitFor("the window", async () => (await desktop.viewableCount()) === 1);
  site = await serveStatic(join(work, "dist"));
  browser = await launchBrowser();
}, { timeout: 300_000 });

after(async () => {
  await browser?.close();
  await site?.close();
  await driver?.stop();
  await desktop?.stop();
  await backend?.stop();
  if (work) removeDir(work);
});

test("two colleagues chat live; a long thread opens at its newest 500 messages", { timeout: 240_000 }, async () => {
  await signInProgram("team001@example.com");
  await driver.find("ul[aria-label=Conversations] li", 40000);
  await lookAt("list");

  // Ada Hale (team001) writes to Bo Hale (team002), who has the chat open in a browser.
  const bo = await signInBrowser("team002@example.com");
  await bo.getByRole("button", { name: /Ada Hale/ }).click();
  await bo.getByRole("log", { name: "Conversation" }).waitFor();

  await openConversation("Bo Hale");
  await driver.find("[role=log][aria-label=Conversation]");
  await driver.type("textarea[aria-label='Write a message']", `Hi Bo, batch 7 is ready${ENTER}`);
  await bo.locator(".message__body", { hasText: "Hi Bo, batch 7 is ready" }).waitFor({ timeout: 15000 });

  // Bo answers; the program shows it live, and the list's preview follows.
  await bo.getByLabel("Write a message").fill("Thanks Ada, on it");
  await bo.keyboard.press("Enter");
  await waitFor("Bo's answer in the program", async () => (await texts(".message__body")).includes("Thanks Ada, on it"), 15000);
  const preview = await texts("ul[aria-label=Conversations] li:first-child .chat-row__preview");
  assert.deepEqual(preview, ["Thanks Ada, on it"]);
  await lookAt("thread");

  // A conversation of 600 messages opens at its end, and scrolling up reaches its newest 500th.
  await openConversation("Long thread");
  await waitFor("the long thread", async () => (await texts(".message__body")).at(-1) === "Morning! Picking up batch 600 now.", 20000);
  await waitFor("all 500 by scrolling up", async () => {
    await driver.execute(`document.querySelector("[role=log][aria-label=Conversation]").scrollTop = 0; return null;`);
    await sleep(300);
    return (await texts(".message__body")).length === 500;
  }, 30000);
  const bodies = await texts(".message__body");
  assert.equal(bodies.at(-1), "Morning! Picking up batch 600 now.");
  assert.equal(bodies[0], "Uploading the notes from today's review.");

  // A new direct chat opens at once, empty.
  await clickButton("New chat");
  await driver.type("form[aria-label='New chat'] input[type=email]", `team190@example.com${ENTER}`);
  await waitFor("the new chat, open and empty", async () => (await texts(".empty"))[0] === "No messages yet. Say hello.", 20000);
  assert.deepEqual(await texts(".thread__who h1"), ["Juno Ramos"]);
  await lookAt("new-chat");
});
