// Shared helpers for the contract tests: the running stand-in (started by
// scripts/backend-test.sh, described by $BACKEND_READY), real clients on the
// test fixture schema, and signed-in users.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import pg from 'pg';
import WebSocket from 'ws';
import { createClient, type SupabaseClient } from '@supabase/supabase-js';

export interface Ready {
  url: string;
  anonKey: string;
  serviceKey: string;
  dataDir: string;
  dbPort: number;
}

export const ready: Ready = JSON.parse(readFileSync(process.env.BACKEND_READY ?? '', 'utf8'));
export const secrets = JSON.parse(readFileSync(join(ready.dataDir, 'secrets.json'), 'utf8')) as {
  jwtSecret: string;
  superuserPassword: string;
};

export function client(opts: { vsn?: '1.0.0' | '2.0.0'; key?: string } = {}): SupabaseClient<any, any, any> {
  return createClient(ready.url, opts.key ?? ready.anonKey, {
    db: { schema: 'fixture' },
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket as never, ...(opts.vsn ? { vsn: opts.vsn } : {}) } as never,
  });
}

export const service = () => client({ key: ready.serviceKey });

/** A direct superuser connection, for arranging states the API cannot reach (an expired code). */
export async function adminQuery(sql: string, params: unknown[] = []): Promise<pg.QueryResult> {
  const c = new pg.Client({ host: '127.0.0.1', port: ready.dbPort, user: 'postgres', password: secrets.superuserPassword, database: 'postgres' });
  await c.connect();
  try {
    return await c.query(sql, params);
  } finally {
    await c.end();
  }
}

export async function latestCode(email: string): Promise<string> {
  const r = await fetch(`${ready.url}/auth/v1/outbox?email=${encodeURIComponent(email)}`, {
    headers: { apikey: ready.serviceKey, authorization: `Bearer ${ready.serviceKey}` },
  });
  if (!r.ok) throw new Error(`outbox: ${r.status}`);
  const entries = (await r.json()) as Array<{ code: string }>;
  return entries[entries.length - 1].code;
}

export const uniqueEmail = (name: string) => `${name}-${randomUUID().slice(0, 8)}@example.com`;

export interface User {
  client: SupabaseClient<any, any, any>;
  id: string;
  email: string;
  accessToken: string;
  refreshToken: string;
}

/** Signs a new user in by e-mail code and gives them a profile. */
export async function signIn(name: string, opts: { vsn?: '1.0.0' | '2.0.0'; email?: string } = {}): Promise<User> {
  const c = client(opts);
  const email = opts.email ?? uniqueEmail(name);
  const sent = await c.auth.signInWithOtp({ email, options: { shouldCreateUser: true } });
  if (sent.error) throw sent.error;
  const { data, error } = await c.auth.verifyOtp({ email, token: await latestCode(email), type: 'email' });
  if (error || !data.session || !data.user) throw error ?? new Error('no session');
  const user = { client: c, id: data.user.id, email, accessToken: data.session.access_token, refreshToken: data.session.refresh_token };
  const p = await c.from('profiles').upsert({ id: user.id, display_name: name }, { onConflict: 'id' });
  if (p.error) throw new Error(p.error.message);
  return user;
}

/** A conversation (via the service role) with the given members. */
export async function conversation(title: string, members: User[]): Promise<string> {
  const s = service();
  const { data, error } = await s.from('conversations').insert({ title }).select('id').single();
  if (error) throw new Error(error.message);
  if (members.length) {
    const m = await s.from('conversation_members').insert(members.map((u) => ({ conversation_id: data.id, user_id: u.id })));
    if (m.error) throw new Error(m.error.message);
  }
  return data.id as string;
}

export function waitFor<T>(what: string, ms: number, setup: (done: (v: T) => void) => void): Promise<T> {
  return new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
    setup((v) => {
      clearTimeout(t);
      resolve(v);
    });
  });
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Subscribes and resolves on SUBSCRIBED; rejects with the channel's error otherwise. */
export function subscribed(ch: ReturnType<SupabaseClient<any, any, any>['channel']>): Promise<void> {
  return new Promise((resolve, reject) => {
    const t = setTimeout(() => reject(new Error(`timed out subscribing ${ch.topic}`)), 10000);
    ch.subscribe((status, err) => {
      if (status === 'SUBSCRIBED') {
        clearTimeout(t);
        resolve();
      } else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') {
        clearTimeout(t);
        reject(err ?? new Error(status));
      }
    });
  });
}
