// Team chat in the real program (WebKitGTK under Xvfb, driven through
// WebKitWebDriver) with the larger demo team on the stand-in: the Chats rail
// with 300 conversations, from asking for them to their data, which comes
// while the rest of the signed-in shell loads its own; the rail and a thread
// of 500 messages from their data's arrival to the painted frame; scrolling
// that thread; and a message sent by
// a colleague in headless Chromium until it is painted in the open thread,
// with the backend reads the program makes for it (none are needed).
// Each figure stands beside its budget.
import { join } from "node:path";
import { buildInterface, latestCode, launchBrowser, removeDir, serveStatic, startBackend, tempDir } from "../../ui/e2e/harness.mjs";
import { Desktop, Driver, sleep, waitFor } from "../../core/tests/desktop/harness.mjs";
import { openConversation } from "../../core/tests/desktop/walk.mjs";

const runs = Number(process.env.BENCH_RUNS ?? 5);
const messages = Number(process.env.BENCH_MESSAGES ?? 20);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)];
const line = (what, value, unit, budget) =>
  console.log(`${what.padEnd(46)} ${value.toFixed(1).padStart(8)} ${unit}   budget ${budget} ${unit}   ${value <= budget ? "within" : "OVER"}`);

const work = tempDir("chat-bench");
let backend, desktop, driver, site, browser;
try {
  backend = await startBackend(work, { team: true });
  buildInterface(join(work, "dist"), backend);
  desktop = await Desktop.start();
  driver = await Driver.start(desktop, [], { env: { TALLOWIN_TEST_UI_DIST: join(work, "dist") } });
  await waitFor("the window", async () => (await desktop.viewableCount()) === 1);
  const codeFor = (email) => waitFor(`a code for ${email}`, () => latestCode(backend, email).catch(() => null), 20000);

  await driver.type("input[type=email]", "team001@example.com");
  await driver.click("form button[type=submit]");
  await driver.find("input[autocomplete=one-time-code]");
  await driver.type("input[autocomplete=one-time-code]", await codeFor("team001@example.com"));
  await driver.click("form button[type=submit]");
  await driver.find("ul[aria-label=Conversations] li", 60000);

  /** Milliseconds between two marks, once the later one is set after the earlier. */
  const between = (from, to) =>
    waitFor(
      `the marks ${from} and ${to}`,
      () =>
        driver.execute(`
        const a = performance.getEntriesByName(${JSON.stringify(from)}).at(-1);
        const b = performance.getEntriesByName(${JSON.stringify(to)}).at(-1);
        return a && b && b.startTime > a.startTime ? b.startTime - a.startTime : null;`),
      60000,
    );
  const clearMarks = () => driver.execute("performance.clearMarks(); return null;");

  // The rail: the page is loaded afresh each run; the session stays.
  const rail = [];
  const railData = [];
  for (let i = 0; i < runs; i++) {
    await driver.execute("location.reload(); return null;");
    await sleep(500);
    rail.push(await between("chat-list-data", "chat-list-painted"));
    railData.push(await between("chat-list-asked", "chat-list-data"));
  }
  const rows = await driver.execute(`return document.querySelectorAll("ul[aria-label=Conversations] li").length;`);

  // The long thread, opened from another conversation each run.
  const thread = [];
  for (let i = 0; i < runs; i++) {
    await openConversation(driver, "Bo Hale");
    await waitFor("Bo's chat", async () => (await driver.execute(`return document.querySelector(".thread__who h1")?.textContent;`)) === "Bo Hale");
    await sleep(300);
    await clearMarks();
    await openConversation(driver, "Long thread");
    thread.push(await between("chat-thread-data", "chat-thread-painted"));
  }
  const shown = await driver.execute(`return document.querySelectorAll(".message__body").length;`);

  // Scrolling the thread from its end to its start, a step each frame: the
  // longest gap between frames, and how many exceed 50 ms. The reference is
  // the same scroll over 500 lines of plain text in the same view, measured
  // last (it replaces the thread's content).
  const scroll = () =>
    driver.execute(`
    const log = document.querySelector("[role=log][aria-label=Conversation]");
    log.scrollTop = log.scrollHeight;
    const gaps = [];
    let last = performance.now();
    let still = 0;
    await new Promise((done) => {
      const step = (now) => {
        gaps.push(now - last);
        last = now;
        const before = log.scrollTop;
        log.scrollTop -= 120;
        still = log.scrollTop === before ? still + 1 : 0;
        if (still < 10) requestAnimationFrame(step); else done();
      };
      requestAnimationFrame(step);
    });
    return gaps.slice(1, -10);`);
  const frames = await scroll();

  // A colleague's messages until painted in the open thread.
  site = await serveStatic(join(work, "dist"));
  browser = await launchBrowser();
  const page = await (await browser.newContext()).newPage();
  await page.goto(site.url);
  await page.getByLabel("Email").fill("team002@example.com");
  await page.getByRole("button", { name: "Send code" }).click();
  await page.getByLabel("6-digit code").fill(await codeFor("team002@example.com"));
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("button", { name: /Ada Hale/ }).click();
  await openConversation(driver, "Bo Hale");
  await driver.execute(`
    window.__painted = {};
    new MutationObserver(() => {
      for (const b of document.querySelectorAll(".message__body")) {
        const m = /^latency (\\d+)$/.exec(b.textContent);
        if (m && !(m[1] in window.__painted)) requestAnimationFrame(() => (window.__painted[m[1]] = Date.now()));
      }
    }).observe(document.body, { childList: true, subtree: true });
    return null;`);
  // Team chat's reads of the backend while the messages arrive: a live
  // message should need none (its sender's name comes with it); the other
  // screens' own timers (the desk's poll, the tracker's segments) are theirs.
  const CHAT_READS = ["/rpc/chat_list", "/rpc/thread_messages", "/rpc/member_names", "/rest/v1/profiles", "/rest/v1/conversation_members", "/rest/v1/messages"];
  const backendReads = () =>
    driver.execute(`return performance.getEntriesByType("resource").filter((e) => ${JSON.stringify(CHAT_READS)}.some((p) => e.name.includes(p))).length;`);
  await driver.execute("performance.setResourceTimingBufferSize(100000); return null;");
  const readsBefore = await backendReads();
  const latency = [];
  for (let i = 0; i < messages; i++) {
    const sentAt = Date.now();
    await page.getByLabel("Write a message").fill(`latency ${sentAt}`);
    await page.keyboard.press("Enter");
    const paintedAt = await waitFor(
      "the message in the program",
      () => driver.execute(`return window.__painted[${JSON.stringify(String(sentAt))}] ?? null;`),
      20000,
    );
    latency.push(paintedAt - sentAt);
    await sleep(200);
  }
  const readsPerMessage = ((await backendReads()) - readsBefore) / messages;

  await driver.execute(`
    document.querySelector("[role=log][aria-label=Conversation]").innerHTML =
      Array.from({ length: 500 }, (_, i) => "<p>Line " + i + " of plain text, a sentence about as long as a message.</p>").join("");
    return null;`);
  const floor = await scroll();

  console.log(`team chat with the larger demo team (${rows} rail rows and ${shown} of the thread's 500 messages rendered at first), median of ${runs} runs`);
  line("rail: asked to data (the stand-in on loopback)", median(railData), "ms", 500);
  line("rail: data to painted", median(rail), "ms", 150);
  line("thread of 500: data to painted", median(thread), "ms", 200);
  const over = (gaps) => gaps.filter((g) => g > 50).length;
  console.log(
    `${"thread scroll: longest frame".padEnd(46)} ${Math.max(...frames)
      .toFixed(1)
      .padStart(8)} ms   plain text in the same view ${Math.max(...floor).toFixed(1)} ms`,
  );
  console.log(
    `${"thread scroll: frames over 50 ms".padEnd(46)} ${String(over(frames)).padStart(8)} of ${frames.length}   plain text in the same view ${over(floor)} of ${floor.length}`,
  );
  line(`colleague's message to painted (p95 of ${messages})`, percentile(latency, 95), "ms", 300);
  line(`team chat's backend reads per live message (of ${messages})`, readsPerMessage, "", 0);
} finally {
  await browser?.close();
  await site?.close();
  await driver?.stop();
  await desktop?.stop();
  await backend?.stop();
  removeDir(work);
}
