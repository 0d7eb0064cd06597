// Broadcast from the database: realtime.send() and realtime.broadcast_changes()
// deliver after commit to the channels joined to the topic, private messages
// only to private channels, in order per topic, bursts included.
import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import pg from 'pg';
import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { adminQuery, client, conversation, ready, secrets, service, signIn, subscribed, waitFor, type User } from './helpers.js';

let ann: User, bob: User, eve: User;
let room: string, other: string;
const opened: SupabaseClient<any, any, any>[] = [];
/** Channels a test joined, left after it: a client has one channel per topic. */
const joined: Array<[SupabaseClient<any, any, any>, RealtimeChannel]> = [];

before(async () => {
  [ann, bob, eve] = await Promise.all([signIn('ann'), signIn('bob'), signIn('eve')]);
  room = await conversation('broadcast room', [ann, bob]);
  other = await conversation('other room', [eve]);
});

afterEach(async () => {
  for (const [c, ch] of joined.splice(0)) await c.removeChannel(ch);
});

after(async () => {
  for (const c of [ann, bob, eve].map((u) => u.client).concat(opened)) {
    await c.removeAllChannels();
    c.realtime.disconnect();
  }
});

interface Received {
  event: string;
  payload: Record<string, unknown>;
  meta?: { id: string };
  /** When it arrived (performance.now()). */
  at: number;
}

/** A joined channel that keeps every broadcast of the given events, by event. */
async function listenAll(c: SupabaseClient<any, any, any>, topic: string, events: string[], isPrivate = true): Promise<Record<string, Received[]>> {
  const got: Record<string, Received[]> = {};
  const ch = c.channel(topic, { config: { private: isPrivate } });
  for (const event of events) {
    got[event] = [];
    ch.on('broadcast', { event }, (m) => got[event].push({ event: m.event, payload: m.payload, meta: m.meta, at: performance.now() }));
  }
  await subscribed(ch);
  joined.push([c, ch]);
  return got;
}

const listen = async (c: SupabaseClient<any, any, any>, topic: string, event: string, isPrivate = true) => ({
  got: (await listenAll(c, topic, [event], isPrivate))[event],
});

/** Resolves once `check` holds, polling; rejects after ms. */
function until(what: string, ms: number, check: () => boolean): Promise<void> {
  return waitFor(what, ms, (done) => {
    const t = setInterval(() => {
      if (check()) {
        clearInterval(t);
        done(undefined);
      }
    }, 5);
  });
}

const send = (payload: unknown, event: string, topic: string, isPrivate = true) =>
  adminQuery('select realtime.send($1::jsonb, $2, $3, $4)', [JSON.stringify(payload), event, topic, isPrivate]);

describe('broadcast from the database', () => {
  test('broadcast_changes: members get {schema, table, operation, record, old_record} under the event name; others cannot join', async () => {
    for (const vsn of ['1.0.0', '2.0.0'] as const) {
      const member = await signIn(`member-${vsn}`, { vsn });
      opened.push(member.client);
      await service().from('conversation_members').insert({ conversation_id: room, user_id: member.id });
      const topic = `fixture-room:${room}`;
      const heard = await listenAll(member.client, topic, ['INSERT', 'UPDATE', 'DELETE']);
      const [ins, upd, del] = [heard.INSERT, heard.UPDATE, heard.DELETE].map((got) => ({ got }));

      const note = await ann.client.from('notes').insert({ room, body: 'first' }).select('id').single();
      assert.equal(note.error, null, JSON.stringify(note.error));
      await ann.client.from('notes').update({ body: 'second' }).eq('id', note.data!.id);
      await ann.client.from('notes').delete().eq('id', note.data!.id);
      await until(`three changes over ${vsn}`, 8000, () => ins.got.length + upd.got.length + del.got.length === 3);

      const id = Number(note.data!.id);
      const shape = (m: Received) => {
        const { id: messageId, ...rest } = m.payload;
        assert.match(String(messageId), /^[0-9a-f-]{36}$/, 'the message id, as hosted adds it');
        return rest;
      };
      assert.deepEqual(shape(ins.got[0]), { schema: 'fixture', table: 'notes', operation: 'INSERT', record: { id, room, body: 'first' }, old_record: null });
      assert.deepEqual(shape(upd.got[0]), {
        schema: 'fixture',
        table: 'notes',
        operation: 'UPDATE',
        record: { id, room, body: 'second' },
        old_record: { id, room, body: 'first' },
      });
      assert.deepEqual(shape(del.got[0]), { schema: 'fixture', table: 'notes', operation: 'DELETE', record: null, old_record: { id, room, body: 'second' } });
      assert.equal(ins.got[0].event, 'INSERT');
      assert.equal(typeof ins.got[0].meta?.id, 'string');
    }
    // Someone who is not in the room is refused at the join.
    const ch = eve.client.channel(`fixture-room:${room}`, { config: { private: true } });
    await assert.rejects(subscribed(ch), /permissions to read/);
  });

  test('send: the payload as given; private messages reach only private channels, public ones only public channels', async () => {
    const topic = `fixture-room:${room}`;
    const anon = client();
    opened.push(anon);
    const priv = await listen(ann.client, topic, 'note');
    const pub = await listen(anon, topic, 'note', false);
    await send({ to: 'private', list: [1, { a: null }] }, 'note', topic, true);
    await send({ to: 'public' }, 'note', topic, false);
    await send([1, 2, 3], 'note', topic, true);
    await until('both deliveries', 8000, () => priv.got.length === 2 && pub.got.length === 1);
    assert.deepEqual(
      priv.got.map((m) => {
        const { id: _id, ...rest } = m.payload;
        return Array.isArray(m.payload) ? m.payload : rest;
      }),
      [{ to: 'private', list: [1, { a: null }] }, [1, 2, 3]],
    );
    assert.equal(pub.got[0].payload.to, 'public');
  });

  test('nothing from a rolled-back transaction; a committed one only after its commit', async () => {
    const topic = `fixture-room:${room}`;
    const { got } = await listen(bob.client, topic, 'tx');
    const db = new pg.Client({ host: '127.0.0.1', port: ready.dbPort, user: 'postgres', password: secrets.superuserPassword, database: 'postgres' });
    await db.connect();
    try {
      await db.query('begin');
      await db.query(`select realtime.send('{"step":"rolled back"}', 'tx', $1)`, [topic]);
      await db.query('rollback');
      await db.query('begin');
      await db.query(`select realtime.send('{"step":"held"}', 'tx', $1)`, [topic]);
      // Sent and committed after the held one was written, so delivered ahead of it.
      await send({ step: 'committed' }, 'tx', topic);
      await until('the committed message', 8000, () => got.length >= 1);
      assert.deepEqual(
        got.map((m) => m.payload.step),
        ['committed'],
      );
      await db.query('commit');
      await until('the held message', 8000, () => got.length >= 2);
      assert.deepEqual(
        got.map((m) => m.payload.step),
        ['committed', 'held'],
      );
    } finally {
      await db.end();
    }
  });

  test('a statement sending thousands: every message delivered once, in order per topic, a quiet topic not starved, the table emptied', async () => {
    const busy = `fixture-room:${room}`;
    const quiet = `fixture-room:${other}`;
    const a = await listen(ann.client, busy, 'ping');
    const e = await listen(eve.client, quiet, 'ping');
    // A topic nobody joined costs a lookup and is dropped.
    const rows = [
      ...Array.from({ length: 5000 }, (_, i) => ({ topic: busy, n: i })),
      ...Array.from({ length: 500 }, (_, i) => ({ topic: 'fixture-room:nobody', n: i })),
      ...Array.from({ length: 5 }, (_, i) => ({ topic: quiet, n: i })),
    ];
    const started = performance.now();
    const ins = await service().from('pings').insert(rows);
    assert.equal(ins.error, null, JSON.stringify(ins.error));
    await until('every message', 30000, () => a.got.length === 5000 && e.got.length === 5);
    assert.deepEqual(
      a.got.map((m) => m.payload.n),
      Array.from({ length: 5000 }, (_, i) => i),
    );
    assert.deepEqual(
      e.got.map((m) => m.payload.n),
      [0, 1, 2, 3, 4],
    );
    if (process.env.BROADCAST_TRACE) {
      const after = (m: Received) => `${(m.at - started).toFixed(0)} ms`;
      console.log(`5,505 messages in one statement: busy topic first ${after(a.got[0])}, last ${after(a.got[4999])}; quiet topic last ${after(e.got[4])}`);
    }
    // Rows are taken off the table before they are delivered.
    const left = await adminQuery(`select count(*)::int as n from realtime.messages where extension = 'broadcast'`);
    assert.equal(left.rows[0].n, 0);
  });

  test('only the superuser, the service role and functions they own may send', async () => {
    const cases: Array<[string, boolean]> = [
      ['anon', false],
      ['authenticated', false],
      ['service_role', true],
    ];
    for (const fn of ['realtime.send(jsonb, text, text, boolean)', 'realtime.broadcast_changes(text, text, text, text, text, record, record, text)']) {
      for (const [role, allowed] of cases) {
        const r = await adminQuery(`select has_function_privilege($1, $2, 'execute') as ok`, [role, fn]);
        assert.equal(r.rows[0].ok, allowed, `${role} on ${fn}`);
      }
    }
  });
});
