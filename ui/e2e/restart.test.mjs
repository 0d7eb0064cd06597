// The stand-in restarted under a signed-in client, as a hosted project
// restarts: connections drop, the same address answers again, the session
// still holds, and realtime joins again through the fault proxy.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { createClient } from "@supabase/supabase-js";
import { latestCode, removeDir, startBackend, tempDir } from "./harness.mjs";
import { startFaultProxy } from "./fault_proxy.mjs";

// Node 20 has no WebSocket of its own; the stand-in's package brings one.
const WebSocket = createRequire(join(fileURLToPath(new URL("../../backend/", import.meta.url)), "package.json"))("ws");

let work, backend, proxy, supabase;

before(
  async () => {
    work = tempDir("e2e-restart");
    backend = await startBackend(work);
    proxy = await startFaultProxy(backend.url);
    supabase = createClient(proxy.url, backend.anonKey, {
      auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
      realtime: { transport: WebSocket, reconnectAfterMs: () => 200 },
    });
    await supabase.auth.signInWithOtp({ email: "ann@example.com" });
    const { error } = await supabase.auth.verifyOtp({ email: "ann@example.com", token: await latestCode(backend, "ann@example.com"), type: "email" });
    assert.equal(error, null);
  },
  { timeout: 180_000 },
);

after(async () => {
  await supabase?.removeAllChannels();
  supabase?.realtime.disconnect();
  await proxy?.close();
  await backend?.stop();
  if (work) removeDir(work);
});

const until = async (what, ms, check) => {
  const end = performance.now() + ms;
  while (!(await check())) {
    if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
};

test("after restart() the same address answers, the session holds and the channel joins again", { timeout: 120_000 }, async () => {
  const statuses = [];
  supabase.channel("restart-check").subscribe((s) => statuses.push(s));
  await until("the join", 10_000, () => statuses.includes("SUBSCRIBED"));
  const before = await supabase.from("profiles").select("id").limit(1);
  assert.equal(before.error, null);

  const mark = statuses.length;
  await backend.restart();
  const health = await fetch(`${backend.url}/health`);
  assert.equal(health.status, 200);
  const again = await supabase.from("profiles").select("id").limit(1);
  assert.equal(again.error, null, JSON.stringify(again.error));
  assert.deepEqual(again.data, before.data);
  await until("the channel to join again", 30_000, () => statuses.slice(mark).includes("SUBSCRIBED"));
  assert.ok(
    statuses.slice(mark).some((s) => s === "CHANNEL_ERROR" || s === "CLOSED"),
    "the restart was noticed",
  );
});
