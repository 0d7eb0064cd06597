// Team chat's live signals between colleagues: Ann in the real program
// (WebKitGTK under Xvfb, with a fake tray host and notification service on a
// private bus), Ben and Cleo in headless Chromium, against the stand-in's
// demo team. Presence, typing, read marks, unread counts with the tray badge
// and notifications (one per conversation for a burst), quiet chats,
// blocking, muting and removing messages, and a session ended on another
// device. Screenshots go to <build>/screenshots/chat-signals/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { serviceRest } from "../../../ui/e2e/harness.mjs";
import { sleep, waitFor } from "./harness.mjs";
import { clickButton, lookAt, screenshotFolder, signInBrowser, signInProgram, startScreenStack, texts } from "./walk.mjs";

const shots = screenshotFolder("chat-signals");
const ENTER = "\uE007";
const TEAM = "00000000-0000-4000-8000-00000000c001";
let stack, backend, driver, bus, browser, site;

const attribute = (css, name) => driver.execute(`return document.querySelector(${JSON.stringify(css)})?.getAttribute(${JSON.stringify(name)}) ?? null;`);
const openChat = (title) => clickButton(driver, title, "ul[aria-label=Conversations]");
const chatsCount = () => driver.execute(`return document.querySelector("nav[aria-label=Main] button[aria-label^=Chats] .count")?.textContent ?? "";`);
const focusedTag = () => driver.execute(`return document.activeElement?.tagName ?? null;`);

async function browserSend(page, text) {
  await page.getByLabel("Write a message").fill(text);
  await page.keyboard.press("Enter");
  await page.locator(".message__body", { hasText: text }).last().waitFor({ timeout: 15000 });
}

before(
  async () => {
    stack = await startScreenStack("chat-signals", { bus: true, browser: true });
    ({ backend, driver, bus, browser, site } = stack);
  },
  { timeout: 300_000 },
);

after(() => stack?.stop());

test("presence, typing, read marks, unread counts, notifications and safety between live colleagues", { timeout: 300_000 }, async () => {
  try {
    await walk();
  } catch (error) {
    // What the window showed when the walk stopped.
    writeFileSync(join(shots, "failure.png"), await driver.screenshot());
    throw error;
  }
});

async function walk() {
  await signInProgram(driver, backend, "ann@example.com");
  const ben = await signInBrowser(browser, site, backend, "ben@example.com");

  // Ben starts a direct chat with Ann; Ann's list shows him online.
  await ben.getByRole("button", { name: "New chat" }).click();
  await ben.getByPlaceholder("Enter their email to start a chat").fill("ann@example.com");
  await ben.getByRole("button", { name: "Start chat" }).click();
  await ben.getByRole("heading", { name: "Ann Archer" }).waitFor();
  await ben.getByText("Online", { exact: true }).waitFor({ timeout: 20000 });
  await browserSend(ben, "Hi Ann");
  await waitFor("Ben in Ann's list", async () => (await texts(driver, "ul[aria-label=Conversations] .chat-row__title")).includes("Ben Baker"), 20000);
  await openChat("Ben Baker");
  await waitFor("Ben online in the header", async () => (await texts(driver, ".thread__who p"))[0] === "Online", 20000);

  // Ben types: Ann sees it (he keeps typing, as Ann's channel may still be
  // joining when he starts); once he empties the box, the line goes.
  await waitFor(
    "the typing line",
    async () => {
      await ben.getByLabel("Write a message").pressSequentially("k");
      await sleep(500);
      return (await texts(driver, ".thread__typing"))[0] === "Ben Baker is typing…";
    },
    20000,
  );
  await ben.getByLabel("Write a message").fill("");
  await waitFor("the typing line to go", async () => (await texts(driver, ".thread__typing"))[0] === "", 10000);

  // Ann writes; with Ben reading it, her message turns "Read".
  await driver.type("textarea[aria-label='Write a message']", `Batch 7 is ready${ENTER}`);
  await ben.locator(".message__body", { hasText: "Batch 7 is ready" }).waitFor({ timeout: 15000 });
  await waitFor("the read mark", async () => (await texts(driver, ".message--mine .message__state")).at(-1)?.includes("Read"), 20000);
  await lookAt(driver, shots, "direct");

  // Ann looks at Rooms, with no room open: Ben's message counts, notifies and shows on the tray.
  await clickButton(driver, "Rooms", "nav[aria-label=Main]");
  await browserSend(ben, "On it now");
  const notice = await bus.next("notify", (n) => n.summary === "Ben Baker" && n.body === "On it now");
  await waitFor("the unread count", async () => (await chatsCount()) === "1", 10000);
  await waitFor("the tray badge", async () => (await bus.property("Title")) === "Tallowin - 1 unread", 10000);
  await lookAt(driver, shots, "unread");

  // A click on the notification opens the chat, which clears its count and the badge.
  // (A click sent before the program has the notification's id is dropped; a person would click again.)
  await waitFor(
    "the chat to open from the notification",
    async () => {
      bus.send(`invoke ${notice.id} default`);
      await sleep(500);
      return (await texts(driver, "nav[aria-label=Main] [aria-current=page]")).join() === "Chats";
    },
    15000,
  );
  await waitFor("the badge to clear", async () => (await bus.property("Title")) === "Tallowin", 10000);
  assert.deepEqual(await texts(driver, ".thread__who h1"), ["Ben Baker"]);

  // With the window minimised, Ben's message in the open chat counts; back at the window it counts as seen.
  await driver.request("POST", `/session/${driver.session}/window/minimize`, {});
  await waitFor("the window hidden", async () => (await driver.execute("return document.visibilityState;")) === "hidden", 10000);
  await browserSend(ben, "Still there?");
  await waitFor("counted while away", async () => (await bus.property("Title")) === "Tallowin - 1 unread", 15000);
  await driver.request("POST", `/session/${driver.session}/window/rect`, { width: 1280, height: 800 });
  await waitFor("seen once back", async () => (await bus.property("Title")) === "Tallowin", 15000);

  // Fifteen messages of Cleo's at once in the group: one notification, updated with their number.
  const cleo = await signInBrowser(browser, site, backend, "cleo@example.com");
  const [{ id: cleoId }] = await serviceRest(backend, "GET", "profiles?select=id&display_name=eq.Cleo%20Cruz");
  await serviceRest(
    backend,
    "POST",
    "messages",
    Array.from({ length: 15 }, (_, i) => ({ conversation_id: TEAM, sender_id: cleoId, body: `Burst ${i + 1}` })),
  );
  const grouped = await bus.next("notify", (n) => /^15 new messages · Burst \d+$/.test(n.body), 20000);
  const burst = bus.lines.filter((l) => l.type === "notify" && l.body.includes("Burst"));
  assert.ok(burst.length <= 3, `${burst.length} notifications for one burst`);
  assert.deepEqual(new Set(burst.map((n) => n.id)), new Set([grouped.id]), "each updates the first");

  // A quiet group counts ordinary messages without notifying; a mention still notifies.
  await openChat("Team");
  await driver.find("button[aria-label='Chat menu']");
  await driver.click("button[aria-label='Chat menu']");
  await clickButton(driver, "Turn off notifications", "[role=menu]");
  await clickButton(driver, "People", "nav[aria-label=Main]");
  await cleo.getByRole("button", { name: /Team/ }).click();
  await browserSend(cleo, "Quiet note");
  await browserSend(cleo, "@Ann Archer can you look?");
  const mention = await bus.next("notify", (n) => n.summary === "Cleo Cruz mentioned you");
  assert.equal(mention.body, "@Ann Archer can you look?");
  assert.equal(bus.lines.filter((l) => l.type === "notify" && l.body === "Quiet note").length, 0);
  await waitFor("both counted", async () => (await chatsCount()) === "2", 10000);
  await clickButton(driver, "Chats", "nav[aria-label=Main]");
  await waitFor("the quiet mark", async () => (await texts(driver, ".chat-row__quiet")).includes("Notifications off"), 10000);

  // An admin mutes the open group: the composer closes at once.
  await openChat("Team");
  // (The change is written again until it shows: the chat's channel may still be joining.)
  const setMuted = (muted, check) =>
    waitFor(
      muted ? "the muted notice" : "the composer to open",
      async () => {
        await serviceRest(backend, "PATCH", `conversations?id=eq.${TEAM}`, { muted });
        await sleep(700);
        return check(await texts(driver, ".composer__notice"));
      },
      15000,
    );
  await setMuted(true, (notice) => notice[0] === "An admin muted this chat. Nobody can send messages until it is unmuted.");
  assert.equal(await attribute("textarea[aria-label='Write a message']", "disabled"), "");
  await setMuted(false, (notice) => notice.length === 0);

  // Ann reports Cleo's mention; the thanks shows under it.
  await driver.execute(`
    const row = [...document.querySelectorAll(".message")].find((r) => r.textContent.includes("can you look?"));
    row.querySelector("button[aria-label='Message actions']").click();
    return null;`);
  await clickButton(driver, "Report", "[role=menu]");
  await driver.find("form[aria-labelledby=report-title]");
  await waitFor("the report box to have the keyboard", async () => (await focusedTag()) === "SELECT", 5000);
  await driver.type("form[aria-labelledby=report-title] textarea", "Testing the report box");
  await lookAt(driver, shots, "report");
  await clickButton(driver, "Send report", "form[aria-labelledby=report-title]");
  await waitFor("the thanks", async () => (await texts(driver, ".message__note")).includes("Report sent. Thank you."), 15000);

  // Two own messages and Cleo's: only "Delete for me".
  await driver.type("textarea[aria-label='Write a message']", `First${ENTER}`);
  await driver.type("textarea[aria-label='Write a message']", `Second${ENTER}`);
  await waitFor("both sent", async () => (await texts(driver, ".message--mine .message__state")).filter((s) => s.includes("Sending")).length === 0, 15000);
  await driver.click("button[aria-label='Chat menu']");
  await clickButton(driver, "Select messages", "[role=menu]");
  await driver.execute(`
    const rows = [...document.querySelectorAll(".message[role=checkbox]")];
    for (const text of ["First", "Second", "Quiet note"]) rows.find((r) => r.textContent.includes(text)).click();
    return null;`);
  await clickButton(driver, "Delete (3)", "[role=group][aria-label='Selected messages']");
  await driver.find("[role=alertdialog]");
  assert.deepEqual(await texts(driver, "[role=alertdialog] #confirm-text"), [
    "This removes these 3 messages from your view only. Others in the chat still see them.",
  ]);
  assert.deepEqual(await texts(driver, "[role=alertdialog] .row button"), ["Cancel", "Delete for me"]);
  await lookAt(driver, shots, "select");
  await clickButton(driver, "Delete for me", "[role=alertdialog]");
  await waitFor(
    "the three gone",
    async () => {
      const bodies = await texts(driver, ".message__body");
      return !bodies.some((b) => ["First", "Second", "Quiet note"].includes(b));
    },
    15000,
  );

  // Clearing the chat, then a new message: only that one shows.
  await driver.click("button[aria-label='Chat menu']");
  await clickButton(driver, "Clear chat", "[role=menu]");
  await clickButton(driver, "Clear chat", "[role=alertdialog]");
  await waitFor("an empty chat", async () => (await texts(driver, ".empty"))[0] === "No messages yet. Say hello.", 15000);
  await browserSend(cleo, "After the clear");
  await waitFor("only the new message", async () => JSON.stringify(await texts(driver, ".message__body")) === '["After the clear"]', 15000);

  // Ann blocks Ben: the composer closes with the notice; unblocking opens it without reopening the chat.
  await openChat("Ben Baker");
  await clickButton(driver, "Block", ".thread__header");
  await waitFor(
    "the blocked notice",
    async () => (await texts(driver, ".composer__notice"))[0] === "You blocked this person. Unblock them to send messages.",
    15000,
  );
  await clickButton(driver, "Unblock", ".thread__header");
  await waitFor("the composer to open", async () => (await texts(driver, ".composer__notice")).length === 0, 15000);

  // Ann signs out on another computer (every session of hers ends there): this one signs out cleanly and says why.
  const elsewhere = await signInBrowser(browser, site, backend, "ann@example.com");
  await elsewhere.getByRole("button", { name: "Your profile" }).click();
  await elsewhere.getByRole("button", { name: "Sign out" }).click();
  await elsewhere.getByRole("button", { name: "Send code" }).waitFor({ timeout: 20000 });
  // Her next keystroke here meets the ended session.
  await driver.type("textarea[aria-label='Write a message']", "A");
  await waitFor("the sign-in screen with the reason", async () => (await texts(driver, ".signin__notice"))[0]?.includes("ended elsewhere"), 20000);
  assert.deepEqual(await texts(driver, ".offline__banner"), []);
  await lookAt(driver, shots, "signed-out-elsewhere");
}
