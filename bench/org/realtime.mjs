// Live team data at organisation size: what one change costs with thousands
// of people connected, each figure beside its reference in the same run.
//  1. A message in a room of 4,000 members to 500 of them connected: from
//     commit to arrival at each, through the room's own topic; beside the
//     same message followed as table changes, which the service checks
//     against each subscriber's row security.
//  2. A message in a chat of two, with 50 and then 500 other people
//     connected on topics of their own: its latency to the two and the
//     gateway's processor time per message; the 50 are the reference of the
//     500 (goal: within 1.5×). The same for table-change subscriptions.
//  3. An account with 500 messages deleted: how much later the next room
//     message reaches the 500 than one sent before the deletion (goal: 1 s).
// People sign in with tokens minted from the data folder's secret.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import { join, dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { performance } from "node:perf_hooks";
import { removeDir, startBackend, tempDir } from "../../ui/e2e/harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const require = createRequire(join(root, "backend/package.json"));
const { createClient } = require("@supabase/supabase-js");
const WebSocket = require("ws");
const pg = require("pg");
const { signJwt } = await import(join(root, "backend/dist/src/jwt.js"));

const ROOM_MEMBERS = 4000;
const CONNECTED = Number(process.env.RT_BENCH_CONNECTED ?? 500);
const MESSAGES = Number(process.env.RT_BENCH_MESSAGES ?? 10);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil((p / 100) * s.length) - 1))];
};
const line = (what, value, unit, reference, note) =>
  console.log(`${what.padEnd(60)} ${value.toFixed(1).padStart(9)} ${unit.padEnd(4)} reference ${reference.toFixed(1).padStart(9)} ${unit.padEnd(4)} ${note}`);

const work = tempDir("rt-bench");
const backend = await startBackend(work);
const ready = backend;
const secrets = JSON.parse(readFileSync(join(ready.dataDir, "secrets.json"), "utf8"));
const db = new pg.Client({ host: "127.0.0.1", port: ready.dbPort, user: "postgres", password: secrets.superuserPassword, database: "postgres" });
const clients = [];

/** The gateway's processor time so far, in milliseconds (the scheduler's count, in nanoseconds). */
function gatewayCpuMs() {
  return Number(readFileSync(`/proc/${ready.pid}/schedstat`, "utf8").split(" ")[0]) / 1e6;
}

const phase = (what) => process.env.RT_BENCH_TRACE && console.error(`${new Date().toISOString()} ${what}`);

/** A signed-in person's client, joined to `topic`, recording when each message id arrives. */
async function listener(userId, topic, { changes = false } = {}) {
  const token = signJwt({ sub: userId, role: "authenticated", aud: "authenticated", exp: Math.floor(Date.now() / 1000) + 3600 }, secrets.jwtSecret);
  const client = createClient(backend.url, backend.anonKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket },
  });
  clients.push(client);
  await client.realtime.setAuth(token);
  const arrivals = new Map();
  const seen = (id) => id && !arrivals.has(id) && arrivals.set(id, performance.now());
  const channel = changes
    ? client.channel(`bench-changes:${userId}`).on("postgres_changes", { event: "INSERT", schema: "public", table: "messages" }, (e) => seen(e.new.id))
    : client.channel(topic, { config: { private: true } }).on("broadcast", { event: "INSERT" }, (m) => seen(m.payload.record?.id));
  await new Promise((ok, fail) => {
    const t = setTimeout(() => fail(new Error(`could not join ${topic}`)), 30_000);
    channel.subscribe((status, err) => {
      if (status === "SUBSCRIBED") ok(clearTimeout(t));
      else if (status === "CHANNEL_ERROR") fail(err ?? new Error(status));
    });
  });
  return { arrivals, close: () => client.removeAllChannels().then(() => client.realtime.disconnect()) };
}

/** Posts `count` messages one at a time, each once the last arrived everywhere; the latency of each arrival. */
async function post(conversation, sender, listeners, count) {
  const latencies = [];
  for (let i = 0; i < count; i++) {
    const { rows } = await db.query(`insert into public.messages (conversation_id, sender_id, body) values ($1, $2, $3) returning id`, [
      conversation,
      sender,
      `bench ${i}`,
    ]);
    const committed = performance.now();
    const id = rows[0].id;
    const deadline = committed + 30_000;
    while (!listeners.every((l) => l.arrivals.has(id)) && performance.now() < deadline) await sleep(2);
    for (const l of listeners) latencies.push((l.arrivals.get(id) ?? deadline) - committed);
  }
  return latencies;
}

try {
  await db.connect();
  // The fixture: a room of 4,000, a chat of two, and people enough to be "others".
  const others = CONNECTED + 2;
  await db.query(`set session_replication_role = replica`);
  const users = (
    await db.query(
      `insert into auth.users (email, email_confirmed_at) select 'rt' || i || '@bench.example', now() from generate_series(1, $1) i returning id`,
      [ROOM_MEMBERS + others],
    )
  ).rows.map((r) => r.id);
  await db.query(
    `insert into public.profiles (id, display_name) select id, 'Bench ' || left(id::text, 8) from auth.users where email like 'rt%@bench.example'`,
  );
  const room = (await db.query(`insert into public.conversations (kind, title) values ('room', 'Everyone') returning id`)).rows[0].id;
  await db.query(`insert into public.conversation_members (conversation_id, user_id) select $1, unnest($2::uuid[])`, [room, users.slice(0, ROOM_MEMBERS)]);
  const [a, b] = users.slice(ROOM_MEMBERS, ROOM_MEMBERS + 2);
  const pair = (await db.query(`insert into public.conversations (kind, direct_key) values ('direct', $1) returning id`, [[a, b].sort().join(":")])).rows[0].id;
  await db.query(`insert into public.conversation_members (conversation_id, user_id) values ($1, $2), ($1, $3)`, [pair, a, b]);
  const leaver = users[ROOM_MEMBERS - 1];
  await db.query(`insert into public.messages (conversation_id, sender_id, body) select $1, $2, 'old ' || i from generate_series(1, 500) i`, [room, leaver]);
  await db.query(`set session_replication_role = origin`);
  await db.query(`analyze`);
  const sender = users[0];

  phase("fixture ready");
  // 1. The room message to 500 of its members.
  const members = await Promise.all(users.slice(1, CONNECTED + 1).map((u) => listener(u, `tallowin-messages:room:${room}`)));
  phase("members joined");
  await post(room, sender, members, 2);
  const roomLatency = await post(room, sender, members, MESSAGES);

  // 3. Deleting an account with 500 messages, then the next message.
  const before = await post(room, sender, members, 3);
  await db.query(`begin`);
  await db.query(`select set_config('request.jwt.claims', $1, true)`, [JSON.stringify({ sub: leaver, role: "authenticated" })]);
  await db.query(`select public.delete_own_account()`);
  await db.query(`commit`);
  const after = await post(room, sender, members, 3);
  for (const m of members) await m.close();

  phase("room and deletion measured");
  // The same room message followed as table changes, checked against each subscriber.
  await db.query(`alter publication supabase_realtime add table public.messages`);
  const watchers = await Promise.all(users.slice(1, CONNECTED + 1).map((u) => listener(u, "", { changes: true })));
  await post(room, sender, watchers, 2);
  const changesLatency = await post(room, sender, watchers, Math.max(3, Math.floor(MESSAGES / 4)));
  for (const w of watchers) await w.close();
  await db.query(`alter publication supabase_realtime drop table public.messages`);

  phase("table changes measured");
  // 2. A chat of two with 50, then 500, others connected.
  const chatOfTwo = async (count, changes) => {
    const crowd = await Promise.all(users.slice(ROOM_MEMBERS + 2, ROOM_MEMBERS + 2 + count).map((u) => listener(u, `tallowin-messages:${u}`, { changes })));
    const two = await Promise.all([a, b].map((u) => listener(u, `tallowin-messages:${u}`, { changes })));
    await post(pair, a, two, 2);
    // What the gateway spends anyway (heartbeats of everyone connected) over as
    // long a time is taken off, so that the figure is what the messages cost.
    const messages = Math.max(50, MESSAGES);
    const cpu = gatewayCpuMs();
    const started = performance.now();
    const latency = await post(pair, a, two, messages);
    const busy = gatewayCpuMs() - cpu;
    const took = performance.now() - started;
    const idle = gatewayCpuMs();
    await sleep(took);
    const cpuPerMessage = Math.max(0, busy - (gatewayCpuMs() - idle)) / messages;
    for (const l of [...crowd, ...two]) await l.close();
    return { p50: pct(latency, 50), cpuPerMessage };
  };
  const topics50 = await chatOfTwo(50, false);
  const topics500 = await chatOfTwo(CONNECTED, false);
  await db.query(`alter publication supabase_realtime add table public.messages`);
  const changes50 = await chatOfTwo(50, true);
  const changes500 = await chatOfTwo(CONNECTED, true);
  await db.query(`alter publication supabase_realtime drop table public.messages`);

  console.log(`\nLive changes at organisation size (room of ${ROOM_MEMBERS}, ${CONNECTED} connected, ${MESSAGES} messages a figure)`);
  line(
    `room message to ${CONNECTED} members, p95`,
    pct(roomLatency, 95),
    "ms",
    pct(changesLatency, 95),
    `(table changes); goal 200 ms: ${pct(roomLatency, 95) <= 200 ? "within" : "OVER"}`,
  );
  line(`room message to ${CONNECTED} members, p50`, pct(roomLatency, 50), "ms", pct(changesLatency, 50), "(table changes)");
  line(`chat of two, ${CONNECTED} others connected: latency p50`, topics500.p50, "ms", topics50.p50, "(50 others)");
  const ratio = topics500.cpuPerMessage / Math.max(topics50.cpuPerMessage, 0.001);
  line(
    `chat of two, ${CONNECTED} others connected: gateway CPU a message`,
    topics500.cpuPerMessage,
    "ms",
    topics50.cpuPerMessage,
    `(50 others); ratio ${ratio.toFixed(2)}, goal 1.5: ${ratio <= 1.5 ? "within" : "OVER"}`,
  );
  line(
    `chat of two as table changes, ${CONNECTED} others: gateway CPU`,
    changes500.cpuPerMessage,
    "ms",
    changes50.cpuPerMessage,
    `(50 others); ratio ${(changes500.cpuPerMessage / Math.max(changes50.cpuPerMessage, 0.001)).toFixed(2)}`,
  );
  const delay = pct(after, 95) - pct(before, 95);
  line(
    `next room message after deleting 500 messages' account, p95`,
    pct(after, 95),
    "ms",
    pct(before, 95),
    `(before it); delay ${delay.toFixed(0)} ms, goal 1000 ms: ${delay <= 1000 ? "within" : "OVER"}`,
  );
} finally {
  for (const c of clients) c.realtime.disconnect();
  await db.end().catch(() => {});
  await backend.stop();
  removeDir(work);
}
