// Live team chat under a bad network: Ann in headless Chromium reaches the
// stand-in through a fault proxy, while Cleo and Ben send from this process
// straight to it. The network goes down, only the realtime socket drops, the
// cable is pulled, a read is slow, the backend restarts, the blocks read
// fails: each time every message ends up shown exactly once, in order,
// without Ann reopening anything, and the unread counts are what a fresh
// sign-in reads.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { createClient } from "@supabase/supabase-js";
import { startFaultProxy } from "./fault_proxy.mjs";
import { buildInterface, launchBrowser, removeDir, serveStatic, serviceRest, startBackend, tempDir, waitFor } from "./harness.mjs";

const TEAM = "00000000-0000-4000-8000-00000000c001";
// How long the interface has to catch up once the fault ends: generous, for a loaded machine.
const CATCH_UP_MS = 40_000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let work, backend, proxy, site, browser, ann, cleo, ben, direct;

/** The codes the stand-in has sent to `email` so far. */
async function codesOf(email) {
  const r = await fetch(`${backend.url}/auth/v1/outbox?email=${encodeURIComponent(email)}`, {
    headers: { apikey: backend.serviceKey, authorization: `Bearer ${backend.serviceKey}` },
  });
  return r.ok ? (await r.json()).map((e) => e.code) : [];
}

/** Asks for a sign-in code with `ask` and answers the new code, once the stand-in has sent it. */
async function newCode(email, ask) {
  const before = (await codesOf(email)).length;
  await ask();
  return waitFor(`a new code for ${email}`, 20_000, async () => (await codesOf(email))[before]);
}

/** A colleague signed in from this process, talking to the stand-in directly. */
async function colleague(email) {
  // Colleagues only write; their client never opens a socket (Node 20 has no WebSocket of its own).
  const client = createClient(backend.url, backend.anonKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: class NoSocket {} },
  });
  const token = await newCode(email, async () => {
    const sent = await client.auth.signInWithOtp({ email });
    if (sent.error) throw sent.error;
  });
  const { data, error } = await client.auth.verifyOtp({ email, token, type: "email" });
  if (error) throw error;
  return {
    id: data.user.id,
    async send(conversation, body) {
      const r = await client.from("messages").insert({ conversation_id: conversation, sender_id: data.user.id, body });
      if (r.error) throw new Error(r.error.message);
    },
  };
}

/** Sends a message every `everyMs` while `during` runs, and returns their texts in order. */
async function sendWhile(who, conversation, label, during, { everyMs = 500 } = {}) {
  const texts = [];
  let stop = false;
  const sending = (async () => {
    for (let i = 1; !stop; i++) {
      const text = `${label} ${i}`;
      await who.send(conversation, text);
      texts.push(text);
      await sleep(everyMs);
    }
  })();
  await during(texts);
  stop = true;
  await sending;
  return texts;
}

async function signIn(page, email) {
  await page.goto(site.url);
  await page.getByLabel("Email").fill(email);
  const code = await newCode(email, () => page.getByRole("button", { name: "Send code" }).click());
  await page.getByLabel("6-digit code").fill(code);
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("list", { name: "Conversations" }).getByRole("button").first().waitFor({ timeout: 30_000 });
}

const bodies = (page) => page.locator("[role=log][aria-label=Conversation] .message__body").allTextContents();

/**
 * Waits, once the fault is over, until Ann shows everything sent so far, and
 * writes down how long that took (the tests leave time for a loaded machine;
 * this is what it took here).
 */
async function caughtUp(what, page, sentSoFar) {
  const want = [...sentSoFar];
  const started = performance.now();
  await waitFor(`${want.at(-1)} in Ann's thread`, CATCH_UP_MS, async () => {
    const shown = await bodies(page);
    return want.every((t) => shown.includes(t));
  });
  console.log(`${what}: everything sent before it ended shown ${((performance.now() - started) / 1000).toFixed(1)} s after`);
}

/** Ann's thread ends with exactly `texts`, each once, in this order. */
async function showsExactlyOnce(page, texts) {
  await waitFor(`${texts.at(-1)} in Ann's thread`, CATCH_UP_MS, async () => {
    const shown = await bodies(page);
    return texts.every((t) => shown.includes(t));
  });
  const shown = await bodies(page);
  for (const t of texts) assert.equal(shown.filter((s) => s === t).length, 1, `${t} shown once`);
  const order = shown.filter((s) => texts.includes(s));
  assert.deepEqual(order, texts, "in the order sent");
}

before(
  async () => {
    work = tempDir("live-faults");
    backend = await startBackend(work);
    proxy = await startFaultProxy(backend.url);
    buildInterface(join(work, "dist"), { url: proxy.url, anonKey: backend.anonKey });
    site = await serveStatic(join(work, "dist"));
    browser = await launchBrowser();
    [cleo, ben] = await Promise.all([colleague("cleo@example.com"), colleague("ben@example.com")]);
    const annRow = await serviceRest(backend, "GET", "profiles?select=id&display_name=eq.Ann%20Archer");
    const [conversation] = await serviceRest(backend, "POST", "conversations", { kind: "direct", direct_key: [annRow[0].id, cleo.id].sort().join(":") });
    direct = conversation.id;
    await serviceRest(backend, "POST", "conversation_members", [
      { conversation_id: direct, user_id: annRow[0].id },
      { conversation_id: direct, user_id: cleo.id },
    ]);
    const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
    ann = await context.newPage();
    await signIn(ann, "ann@example.com");
    await ann.getByRole("button", { name: /^Team/ }).click();
    await ann.getByRole("log", { name: "Conversation" }).waitFor();
  },
  { timeout: 300_000 },
);

after(async () => {
  await browser?.close();
  await site?.close();
  await proxy?.close();
  await backend?.stop();
  if (work) removeDir(work);
});

describe("live messages around faults", { concurrency: false }, () => {
  test("the network down for 12 s while Cleo sends every half second", { timeout: 120_000 }, async () => {
    const texts = await sendWhile(cleo, TEAM, "Through the outage", async (sent) => {
      await sleep(1500);
      proxy.cut();
      await sleep(12_000);
      proxy.restore();
      await caughtUp("the outage", ann, sent);
      await sleep(2000);
    });
    await showsExactlyOnce(ann, texts);
  });

  test("only the realtime socket dropped for 15 s, the rest of the network fine", { timeout: 120_000 }, async () => {
    const texts = await sendWhile(cleo, TEAM, "Socket gone", async (sent) => {
      await sleep(1000);
      proxy.cutSockets();
      await sleep(15_000);
      proxy.restoreSockets();
      await caughtUp("the dropped socket", ann, sent);
      await sleep(2000);
    });
    await showsExactlyOnce(ann, texts);
  });

  test("a pulled cable: nothing moves for 12 s, then everything held arrives", { timeout: 120_000 }, async () => {
    const texts = await sendWhile(cleo, TEAM, "Held in the cable", async (sent) => {
      await sleep(1000);
      proxy.stall();
      await sleep(12_000);
      proxy.restore();
      await caughtUp("the pulled cable", ann, sent);
      await sleep(2000);
    });
    await showsExactlyOnce(ann, texts);
  });

  test("the thread's read answered 3 s late, after the live messages sent meanwhile", { timeout: 120_000 }, async () => {
    await ann.getByRole("button", { name: /Cleo Cruz/ }).click();
    await ann.locator(".thread__header").getByText("Cleo Cruz").waitFor();
    const slow = proxy.delayAnswer("/rpc/thread_messages", 3000);
    try {
      await ann.getByRole("button", { name: /^Team/ }).click();
      const texts = await sendWhile(cleo, TEAM, "While it loads", () => sleep(3500), { everyMs: 400 });
      await showsExactlyOnce(ann, texts);
    } finally {
      slow();
    }
  });

  test("the backend restarted while Cleo sends, Ann's socket back only after some of it", { timeout: 180_000 }, async () => {
    const texts = [];
    texts.push(...(await sendWhile(cleo, TEAM, "Before the restart", () => sleep(1500))));
    // Ann's socket comes back a few seconds after the backend does, as clients do
    // on their own pauses: what was sent meanwhile reaches nobody live.
    proxy.cutSockets();
    await backend.restart();
    texts.push(...(await sendWhile(cleo, TEAM, "After the restart", () => sleep(2500))));
    proxy.restoreSockets();
    texts.push(...(await sendWhile(cleo, TEAM, "Once back", () => sleep(2500))));
    await showsExactlyOnce(ann, texts);
  });

  test("messages to a chat that is not open count as a fresh sign-in counts them, across an outage", { timeout: 120_000 }, async () => {
    const badge = () =>
      ann
        .getByRole("list", { name: "Conversations" })
        .getByRole("button", { name: /Cleo Cruz/ })
        .locator(".count")
        .textContent()
        .catch(() => "0");
    await sendWhile(cleo, direct, "Unseen", async () => {
      await sleep(800);
      proxy.cut();
      await sleep(8000);
      proxy.restore();
    });
    const fresh = await browser.newContext({ viewport: { width: 1200, height: 800 } });
    const again = await fresh.newPage();
    await signIn(again, "ann@example.com");
    const expected = await again
      .getByRole("list", { name: "Conversations" })
      .getByRole("button", { name: /Cleo Cruz/ })
      .locator(".count")
      .textContent();
    await fresh.close();
    await waitFor("the badge a fresh sign-in shows", CATCH_UP_MS, async () => (await badge()) === expected);
  });
});

describe("blocking never fails open", () => {
  test("while the blocks read fails, a blocked person's live message neither shows nor counts", { timeout: 120_000 }, async () => {
    // Ann blocks Ben, then signs in anew with the first blocks read failing.
    const annId = (await serviceRest(backend, "GET", "profiles?select=id&display_name=eq.Ann%20Archer"))[0].id;
    await serviceRest(backend, "POST", "blocks", { blocker_id: annId, blocked_id: ben.id });
    const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
    const page = await context.newPage();
    const failed = proxy.failOnce("/rpc/blocked_people", 500);
    const slowAgain = proxy.delay("/rpc/blocked_people", 4000);
    try {
      await signIn(page, "ann@example.com");
      await page.getByRole("button", { name: /^Team/ }).click();
      await page.getByRole("log", { name: "Conversation" }).waitFor();
      await failed;
      await ben.send(TEAM, "From someone Ann blocked");
      await cleo.send(TEAM, "From Cleo after Ben");
      await showsExactlyOnce(page, ["From Cleo after Ben"]);
      assert.ok(!(await bodies(page)).includes("From someone Ann blocked"));
    } finally {
      slowAgain();
      await context.close();
    }
  });
});
