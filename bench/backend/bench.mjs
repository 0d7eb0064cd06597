// Benchmark of the backend stand-in, each figure next to a reference measured
// in the same run on the same database:
//  1. a message insert delivered to 50 subscribed clients (each its own user,
//     socket and row-security check), one insert at a time: latency from
//     COMMIT to arrival at each client, against PostgreSQL's own LISTEN/NOTIFY
//     from COMMIT to arrival at one listener;
//  2. REST single-row select through the client, against the same select
//     sent straight to PostgreSQL.
// Needs $BACKEND_READY (written by `main.js serve --ready-file`).
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../backend/package.json'));
const { createClient } = require('@supabase/supabase-js');
const WebSocket = require('ws');
const pg = require('pg');

const ready = JSON.parse(readFileSync(process.env.BACKEND_READY, 'utf8'));
const secrets = JSON.parse(readFileSync(join(ready.dataDir, 'secrets.json'), 'utf8'));
const SUBSCRIBERS = Number(process.env.BENCH_SUBSCRIBERS ?? 50);
const MESSAGES = Number(process.env.BENCH_MESSAGES ?? 200);
const SELECTS = Number(process.env.BENCH_SELECTS ?? 1000);

const newClient = (key = ready.anonKey) =>
  createClient(ready.url, key, {
    db: { schema: 'fixture' },
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket },
  });
const admin = () => new pg.Client({ host: '127.0.0.1', port: ready.dbPort, user: 'postgres', password: secrets.superuserPassword, database: 'postgres' });
const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const ms = (v) => `${v.toFixed(2)} ms`;
const sleep = (t) => new Promise((r) => setTimeout(r, t));

async function signIn(i) {
  const c = newClient();
  const email = `bench-${i}-${Date.now()}@example.com`;
  await c.auth.signInWithOtp({ email });
  const box = await (await fetch(`${ready.url}/auth/v1/outbox?email=${encodeURIComponent(email)}`, { headers: { apikey: ready.serviceKey } })).json();
  const { data, error } = await c.auth.verifyOtp({ email, token: box[box.length - 1].code, type: 'email' });
  if (error) throw error;
  const p = await c.from('profiles').insert({ id: data.user.id, display_name: `bench ${i}` });
  if (p.error) throw new Error(p.error.message);
  return { client: c, id: data.user.id };
}

async function main() {
  // Setup: users, one conversation with all of them, one channel each.
  const users = [];
  for (let i = 0; i < SUBSCRIBERS; i++) users.push(await signIn(i));
  const service = newClient(ready.serviceKey);
  const conv = await service.from('conversations').insert({ title: 'bench' }).select('id').single();
  const room = conv.data.id;
  await service.from('conversation_members').insert(users.map((u) => ({ conversation_id: room, user_id: u.id })));

  const arrivals = new Map(); // seq -> array of arrival times
  await Promise.all(
    users.map(
      (u) =>
        new Promise((resolve, reject) => {
          u.client
            .channel(`bench:${room}`)
            .on('postgres_changes', { event: 'INSERT', schema: 'fixture', table: 'messages', filter: `conversation_id=eq.${room}` }, (p) => {
              const t = performance.now();
              const list = arrivals.get(p.new.seq) ?? [];
              list.push(t);
              arrivals.set(p.new.seq, list);
            })
            .subscribe((s, e) => (s === 'SUBSCRIBED' ? resolve() : (s === 'CHANNEL_ERROR' || s === 'TIMED_OUT') && reject(e ?? new Error(s))));
        }),
    ),
  );

  // 1a. Fan-out: COMMIT sent → arrival at each subscriber.
  const writer = admin();
  await writer.connect();
  const author = users[0].id;
  const latencies = [];
  const commits = new Map();
  // One message at a time: each is measured on its own, not behind a queue of earlier ones.
  for (let seq = 1; seq <= MESSAGES; seq++) {
    await writer.query('begin');
    await writer.query('insert into fixture.messages (conversation_id, author_id, body, seq) values ($1, $2, $3, $4)', [room, author, `bench ${seq}`, seq]);
    commits.set(seq, performance.now());
    await writer.query('commit');
    const until = Date.now() + 2000;
    while ((arrivals.get(seq)?.length ?? 0) < SUBSCRIBERS && Date.now() < until) await sleep(1);
    await sleep(5);
  }
  const deadline = Date.now() + 10_000;
  while (Date.now() < deadline && [...arrivals.values()].reduce((n, l) => n + l.length, 0) < MESSAGES * SUBSCRIBERS) await sleep(20);
  let missing = 0;
  for (let seq = 1; seq <= MESSAGES; seq++) {
    const list = arrivals.get(seq) ?? [];
    missing += SUBSCRIBERS - list.length;
    for (const t of list) latencies.push(t - commits.get(seq));
  }

  // 1b. Reference: PostgreSQL LISTEN/NOTIFY, COMMIT sent → arrival at one listener.
  const listener = admin();
  await listener.connect();
  await listener.query('listen bench_reference');
  const refLat = [];
  for (let i = 0; i < MESSAGES; i++) {
    const got = new Promise((r) => listener.once('notification', () => r(performance.now())));
    await writer.query('begin');
    await writer.query(`select pg_notify('bench_reference', $1)`, [String(i)]);
    const t0 = performance.now();
    await writer.query('commit');
    refLat.push((await got) - t0);
  }

  // 2. REST single-row select as a member, and the same select straight to PostgreSQL.
  const { data: one } = await users[1].client.from('messages').select('id').eq('conversation_id', room).limit(1).single();
  const restLat = [];
  for (let i = 0; i < SELECTS; i++) {
    const t0 = performance.now();
    const r = await users[1].client.from('messages').select('*').eq('id', one.id).single();
    restLat.push(performance.now() - t0);
    if (r.error) throw new Error(r.error.message);
  }
  const directLat = [];
  for (let i = 0; i < SELECTS; i++) {
    const t0 = performance.now();
    await writer.query('select * from fixture.messages where id = $1', [one.id]);
    directLat.push(performance.now() - t0);
  }

  console.log(`backend stand-in benchmark (${SUBSCRIBERS} subscribers, ${MESSAGES} messages, ${SELECTS} selects, loopback)`);
  console.log(
    `  realtime insert -> ${SUBSCRIBERS} subscribers, commit to arrival: p50 ${ms(pct(latencies, 50))}  p99 ${ms(pct(latencies, 99))}  max ${ms(pct(latencies, 100))}  (${latencies.length} deliveries, ${missing} missing; goal p99 < 100 ms)`,
  );
  console.log(`    reference PostgreSQL LISTEN/NOTIFY to 1 listener:  p50 ${ms(pct(refLat, 50))}  p99 ${ms(pct(refLat, 99))}`);
  console.log(`  REST single-row select (supabase-js, row security):  p50 ${ms(pct(restLat, 50))}  p99 ${ms(pct(restLat, 99))}`);
  console.log(`    reference same select straight to PostgreSQL:        p50 ${ms(pct(directLat, 50))}  p99 ${ms(pct(directLat, 99))}`);

  for (const u of users) {
    await u.client.removeAllChannels();
    u.client.realtime.disconnect();
  }
  await writer.end();
  await listener.end();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
