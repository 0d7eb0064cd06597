// Live team chat in the real program (WebKitGTK under Xvfb) when the network
// goes away: the program reaches the stand-in through a fault proxy, a
// colleague sends every half second straight to it, and the network is down
// for 12 seconds. Every message then shows exactly once, in order, without
// the thread being opened again.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startFaultProxy } from "../../../ui/e2e/fault_proxy.mjs";
import { buildInterface, latestCode, removeDir, startBackend, tempDir } from "../../../ui/e2e/harness.mjs";
import { Desktop, Driver, sleep, waitFor } from "./harness.mjs";
import { openConversation, signInProgram, texts } from "./walk.mjs";

const TEAM = "00000000-0000-4000-8000-00000000c001";
let work, backend, proxy, desktop, driver, cleoToken, cleoId;

/** Cleo signs in by code over REST; her messages go straight to the stand-in. */
async function signInCleo() {
  const email = "cleo@example.com";
  const auth = (path, body) =>
    fetch(`${backend.url}/auth/v1/${path}`, {
      method: "POST",
      headers: { apikey: backend.anonKey, "content-type": "application/json" },
      body: JSON.stringify(body),
    }).then((r) => r.json());
  await auth("otp", { email, create_user: true });
  const token = await waitFor("Cleo's code", () => latestCode(backend, email).catch(() => null), 20000);
  const session = await auth("verify", { email, token, type: "email" });
  cleoToken = session.access_token;
  cleoId = session.user.id;
}

const send = (body) =>
  fetch(`${backend.url}/rest/v1/messages`, {
    method: "POST",
    headers: { apikey: backend.anonKey, authorization: `Bearer ${cleoToken}`, "content-type": "application/json" },
    body: JSON.stringify({ conversation_id: TEAM, sender_id: cleoId, body }),
  }).then((r) => assert.equal(r.status, 201, `sent ${body}`));

before(
  async () => {
    work = tempDir("desktop-live-faults");
    backend = await startBackend(work);
    proxy = await startFaultProxy(backend.url);
    const dist = join(work, "dist");
    buildInterface(dist, { url: proxy.url, anonKey: backend.anonKey });
    desktop = await Desktop.start();
    driver = await Driver.start(desktop, [], { env: { TALLOWIN_TEST_UI_DIST: dist } });
    await waitFor("the window", async () => (await desktop.viewableCount()) === 1);
    await signInCleo();
  },
  { timeout: 300_000 },
);

after(async () => {
  await driver?.stop();
  await desktop?.stop();
  await proxy?.close();
  await backend?.stop();
  if (work) removeDir(work);
});

test("the network down for 12 s while a colleague sends: every message once, in order, without reopening", { timeout: 240_000 }, async () => {
  await signInProgram(driver, backend, "ann@example.com");
  await openConversation(driver, "Team");
  await driver.find("[role=log][aria-label=Conversation]");

  const sent = [];
  let stop = false;
  const sending = (async () => {
    for (let i = 1; !stop; i++) {
      await send(`Through the outage ${i}`);
      sent.push(`Through the outage ${i}`);
      await sleep(500);
    }
  })();
  await sleep(1500);
  proxy.cut();
  await sleep(12_000);
  proxy.restore();
  await sleep(6000);
  stop = true;
  await sending;

  await waitFor(
    "every message in the program's thread",
    async () => {
      const shown = await texts(driver, "[role=log][aria-label=Conversation] .message__body");
      return sent.every((t) => shown.includes(t));
    },
    60000,
  );
  const shown = await texts(driver, "[role=log][aria-label=Conversation] .message__body");
  for (const t of sent) assert.equal(shown.filter((s) => s === t).length, 1, `${t} once`);
  assert.deepEqual(
    shown.filter((s) => sent.includes(s)),
    sent,
  );
});
