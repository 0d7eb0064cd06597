// Shared helpers: the running stand-in (started by scripts/schema-test.sh and
// described by $BACKEND_READY), real clients, and users signed in by e-mail code.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import assert from 'node:assert/strict';
import pg from 'pg';
import WebSocket from 'ws';
import { createClient } from '@supabase/supabase-js';

export const ready = JSON.parse(readFileSync(process.env.BACKEND_READY ?? '', 'utf8'));
const secrets = JSON.parse(readFileSync(join(ready.dataDir, 'secrets.json'), 'utf8'));

const clients = [];

export function client(key = ready.anonKey) {
  const c = createClient(ready.url, key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket },
  });
  clients.push(c);
  return c;
}

/** Closes every realtime connection, so the test process can end. */
export async function closeAll() {
  for (const c of clients.splice(0)) {
    await c.removeAllChannels();
    c.realtime.disconnect();
  }
}

export const anon = () => client();
export const service = () => client(ready.serviceKey);

/** A superuser connection, for arranging what no API user may do (admins). */
export async function sql(text, params = []) {
  const c = new pg.Client({ host: '127.0.0.1', port: ready.dbPort, user: 'postgres', password: secrets.superuserPassword, database: 'postgres' });
  await c.connect();
  try {
    return (await c.query(text, params)).rows;
  } finally {
    await c.end();
  }
}

/**
 * Runs `query` in a transaction that is rolled back, with `user`'s claims set
 * so that auth.uid() answers for them: through row security as the API's
 * signed-in role (`rls`), or as the owner, who bypasses it.
 */
export async function asUser(user, query, { rls = true, params = [] } = {}) {
  const c = new pg.Client({ host: '127.0.0.1', port: ready.dbPort, user: 'postgres', password: secrets.superuserPassword, database: 'postgres' });
  await c.connect();
  try {
    await c.query('begin');
    await c.query(`select set_config('request.jwt.claims', $1, true)`, [JSON.stringify({ sub: user.id, role: 'authenticated' })]);
    if (rls) await c.query('set local role authenticated');
    return (await c.query(query, params)).rows;
  } finally {
    await c.query('rollback').catch(() => undefined);
    await c.end();
  }
}

async function latestCode(email) {
  const r = await fetch(`${ready.url}/auth/v1/outbox?email=${encodeURIComponent(email)}`, {
    headers: { apikey: ready.serviceKey, authorization: `Bearer ${ready.serviceKey}` },
  });
  if (!r.ok) throw new Error(`outbox: ${r.status}`);
  const entries = await r.json();
  return entries[entries.length - 1].code;
}

/**
 * Signs a new user in by e-mail code. With `profile` (default) the user saves
 * a profile with that name; `role` set to "Leadership" is written by the
 * backend, since only admins may give it.
 */
export async function signIn(name, { role = '', profile = true } = {}) {
  const c = client();
  const email = `${name}-${randomUUID().slice(0, 8)}@example.com`;
  const sent = await c.auth.signInWithOtp({ email, options: { shouldCreateUser: true } });
  if (sent.error) throw sent.error;
  const { data, error } = await c.auth.verifyOtp({ email, token: await latestCode(email), type: 'email' });
  if (error || !data.session) throw error ?? new Error('no session');
  const user = { client: c, id: data.user.id, email, name };
  if (profile) {
    must(await c.from('profiles').upsert({ id: user.id, display_name: name, role: role === 'Leadership' ? '' : role }));
    if (role === 'Leadership') await sql(`update public.profiles set role = 'Leadership' where id = $1`, [user.id]);
  }
  return user;
}

export async function makeAdmin(user) {
  await sql('insert into public.admins (user_id) values ($1) on conflict do nothing', [user.id]);
}

/** The data of a successful call; fails the test with the backend's message otherwise. */
export function must(res) {
  assert.equal(res.error, null, `expected success, got ${JSON.stringify(res.error)}`);
  return res.data;
}

/** Asserts the call was refused; with `pattern`, also what the message says. */
export function refused(res, pattern) {
  assert.ok(res.error, `expected a refusal, got ${JSON.stringify(res.data)}`);
  if (pattern) assert.match(res.error.message, pattern);
  return res.error;
}

export const rls = /row-level security|permission denied/;

/** Rows a select returned: an empty list stands for "not visible". */
export async function rows(query) {
  return must(await query) ?? [];
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function subscribed(ch) {
  return new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error(`timed out subscribing ${ch.topic}`)), 5000);
    ch.subscribe((status, err) => {
      if (status === 'SUBSCRIBED') { clearTimeout(t); resolve(); }
      else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') { clearTimeout(t); reject(err ?? new Error(status)); }
    });
  });
}

export async function until(what, ms, check) {
  const end = Date.now() + ms;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}
