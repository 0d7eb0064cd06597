import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import type { RealtimeChannel, SupabaseClient } from '@supabase/supabase-js';
import { adminQuery, client, conversation, ready, secrets, signIn, sleep, subscribed, waitFor, type User } from './helpers.js';
import { signJwt } from '../src/jwt.js';

let ann: User, bob: User, eve: User;
let room: string;
const opened: SupabaseClient<any, any, any>[] = [];

before(async () => {
  [ann, bob, eve] = await Promise.all([signIn('ann'), signIn('bob'), signIn('eve')]);
  room = await conversation('realtime room', [ann, bob]);
});

after(async () => {
  for (const c of [ann, bob, eve].map((u) => u.client).concat(opened)) {
    await c.removeAllChannels();
    c.realtime.disconnect();
  }
});

type Change = { eventType: string; new: Record<string, unknown>; old: Record<string, unknown> };

function collect(c: SupabaseClient<any, any, any>, name: string, binding: Record<string, string>): { ch: RealtimeChannel; got: Change[] } {
  const got: Change[] = [];
  const ch = c.channel(name).on('postgres_changes' as never, binding as never, (p: Change) => got.push(p));
  return { ch, got };
}

describe('table changes', () => {
  test('a member receives inserts of their conversation; a non-member and other filters do not', async () => {
    const annSub = collect(ann.client, `messages:${room}`, { event: 'INSERT', schema: 'fixture', table: 'messages', filter: `conversation_id=eq.${room}` });
    const eveSub = collect(eve.client, `messages:${room}`, { event: 'INSERT', schema: 'fixture', table: 'messages', filter: `conversation_id=eq.${room}` });
    const bobOther = collect(bob.client, 'messages:other', {
      event: '*',
      schema: 'fixture',
      table: 'messages',
      filter: 'conversation_id=eq.00000000-0000-4000-8000-000000000000',
    });
    await Promise.all([subscribed(annSub.ch), subscribed(eveSub.ch), subscribed(bobOther.ch)]);
    const ins = await bob.client
      .from('messages')
      .insert({ conversation_id: room, body: 'ping', meta: { k: [1] }, flags: [5, 6] })
      .select('id')
      .single();
    assert.equal(ins.error, null);
    await waitFor('insert event', 8000, (done) => {
      const t = setInterval(() => {
        if (annSub.got.length) {
          clearInterval(t);
          done(undefined);
        }
      }, 10);
    });
    const rec = annSub.got[0].new;
    assert.equal(annSub.got[0].eventType, 'INSERT');
    assert.equal(rec.id, Number(ins.data!.id));
    assert.equal(rec.body, 'ping');
    assert.deepEqual(rec.meta, { k: [1] });
    assert.deepEqual(rec.flags, [5, 6]);
    assert.equal(rec.author_id, bob.id);
    await sleep(300);
    assert.equal(eveSub.got.length, 0);
    assert.equal(bobOther.got.length, 0);
    assert.equal(annSub.got.length, 1);
  });

  test('updates and deletes carry old rows; event filters select which arrive', async () => {
    const all = collect(ann.client, `all:${room}`, { event: '*', schema: 'fixture', table: 'messages', filter: `conversation_id=eq.${room}` });
    const deletes = collect(bob.client, `del:${room}`, { event: 'DELETE', schema: 'fixture', table: 'messages', filter: `conversation_id=eq.${room}` });
    const eveDeletes = collect(eve.client, `del:${room}`, { event: 'DELETE', schema: 'fixture', table: 'messages' });
    await Promise.all([subscribed(all.ch), subscribed(deletes.ch), subscribed(eveDeletes.ch)]);
    const { data } = await ann.client.from('messages').insert({ conversation_id: room, body: 'v1' }).select('id').single();
    await ann.client.from('messages').update({ body: 'v2' }).eq('id', data!.id);
    await ann.client.from('messages').delete().eq('id', data!.id);
    await waitFor('three events', 8000, (done) => {
      const t = setInterval(() => {
        if (all.got.length >= 3 && deletes.got.length) {
          clearInterval(t);
          done(undefined);
        }
      }, 10);
    });
    assert.deepEqual(
      all.got.map((g) => g.eventType),
      ['INSERT', 'UPDATE', 'DELETE'],
    );
    assert.equal(all.got[1].new.body, 'v2');
    assert.equal(all.got[1].old.body, 'v1');
    assert.equal(deletes.got.length, 1);
    assert.equal(deletes.got[0].old.body, 'v2');
    await sleep(200);
    assert.equal(eveDeletes.got.length, 0, 'a deleted row is only announced to those who could see it');
  });

  test('a channel joined anonymously sees member rows only after the access token arrives', async () => {
    const c = client();
    opened.push(c);
    const sub = collect(c, `late:${room}`, { event: 'INSERT', schema: 'fixture', table: 'messages', filter: `conversation_id=eq.${room}` });
    await subscribed(sub.ch);
    await ann.client.from('messages').insert({ conversation_id: room, body: 'before' });
    await sleep(300);
    assert.equal(sub.got.length, 0);
    await c.realtime.setAuth(ann.accessToken);
    await sleep(100);
    await ann.client.from('messages').insert({ conversation_id: room, body: 'after' });
    await waitFor('insert after token', 8000, (done) => {
      const t = setInterval(() => {
        if (sub.got.length) {
          clearInterval(t);
          done(undefined);
        }
      }, 10);
    });
    assert.equal(sub.got[0].new.body, 'after');
  });

  test('a join with an expired or forged token is refused', async () => {
    const claims = JSON.parse(Buffer.from(ann.accessToken.split('.')[1], 'base64url').toString());
    for (const token of [signJwt({ ...claims, exp: Math.floor(Date.now() / 1000) - 1 }, secrets.jwtSecret), signJwt(claims, 'wrong-secret')]) {
      const c = client();
      opened.push(c);
      await c.realtime.setAuth(token);
      await assert.rejects(subscribed(c.channel('expired')), /Invalid token/);
    }
  });

  test('only published tables are captured: a table outside the publication has no capture trigger to run', async () => {
    const captured = async () =>
      (await adminQuery(`select count(*)::int as n from pg_trigger where tgname = 'realtime_capture_changes' and tgrelid = 'fixture.scratch'::regclass`))
        .rows[0].n;
    await adminQuery('create table fixture.scratch (id int primary key)');
    try {
      assert.equal(await captured(), 0, 'not published');
      await adminQuery('alter publication supabase_realtime add table fixture.scratch');
      assert.equal(await captured(), 1, 'published');
      await adminQuery('alter publication supabase_realtime drop table fixture.scratch');
      assert.equal(await captured(), 0, 'dropped from the publication');
    } finally {
      await adminQuery('drop table fixture.scratch');
    }
  });

  test('a join with an unknown table or a bad filter is refused', async () => {
    for (const binding of <Array<Record<string, string>>>[
      { event: '*', schema: 'fixture', table: 'nope' },
      { event: '*', schema: 'fixture', table: 'messages', filter: 'body=like.x' },
    ]) {
      const { ch } = collect(ann.client, `bad:${JSON.stringify(binding)}`, binding);
      await assert.rejects(subscribed(ch));
      await ann.client.removeChannel(ch);
    }
  });
});

for (const vsn of ['2.0.0', '1.0.0'] as const) {
  describe(`broadcast and presence over vsn ${vsn}`, () => {
    let a: User, b: User;
    before(async () => {
      [a, b] = await Promise.all([signIn('a', { vsn }), signIn('b', { vsn })]);
      opened.push(a.client, b.client);
    });

    test('broadcast reaches the others but not the sender unless self is set', async () => {
      const topic = `typing:${vsn}`;
      const gotA: unknown[] = [],
        gotB: unknown[] = [],
        gotSelf: unknown[] = [];
      const chA = a.client.channel(topic).on('broadcast', { event: 'typing' }, (m) => gotA.push(m));
      const chB = b.client.channel(topic).on('broadcast', { event: '*' }, (m) => gotB.push(m));
      const c = client({ vsn });
      opened.push(c);
      const chSelf = c.channel(topic, { config: { broadcast: { self: true, ack: true } } }).on('broadcast', { event: 'typing' }, (m) => gotSelf.push(m));
      await Promise.all([subscribed(chA), subscribed(chB), subscribed(chSelf)]);
      assert.equal(await chA.send({ type: 'broadcast', event: 'typing', payload: { user: 'a', typing: true } }), 'ok');
      await waitFor('broadcast', 8000, (done) => {
        const t = setInterval(() => {
          if (gotB.length && gotSelf.length) {
            clearInterval(t);
            done(undefined);
          }
        }, 10);
      });
      assert.deepEqual(gotB[0], { type: 'broadcast', event: 'typing', payload: { user: 'a', typing: true } });
      assert.equal(await chSelf.send({ type: 'broadcast', event: 'typing', payload: { n: 2 } }), 'ok');
      await waitFor('self echo', 8000, (done) => {
        const t = setInterval(() => {
          if (gotSelf.length >= 2) {
            clearInterval(t);
            done(undefined);
          }
        }, 10);
      });
      await sleep(100);
      assert.equal(gotA.length, 1, "the sender without self got only the other client's message");
      assert.deepEqual((gotA[0] as { payload: unknown }).payload, { n: 2 });
    });

    if (vsn === '2.0.0') {
      test('binary payloads travel as binary frames', async () => {
        const got: Array<{ payload: ArrayBuffer }> = [];
        const chA = a.client.channel('blob:é');
        const chB = b.client.channel('blob:é').on('broadcast', { event: 'chunk' }, (m) => got.push(m as never));
        await Promise.all([subscribed(chA), subscribed(chB)]);
        await chA.send({ type: 'broadcast', event: 'chunk', payload: new Uint8Array([0, 1, 254, 255]).buffer });
        await waitFor('binary broadcast', 8000, (done) => {
          const t = setInterval(() => {
            if (got.length) {
              clearInterval(t);
              done(undefined);
            }
          }, 10);
        });
        assert.deepEqual([...new Uint8Array(got[0].payload)], [0, 1, 254, 255]);
      });
    }

    test('presence syncs between two clients and announces leaves', async () => {
      const topic = `presence:${vsn}`;
      const chA = a.client.channel(topic, { config: { presence: { key: a.id } } });
      const chB = b.client.channel(topic, { config: { presence: { key: b.id } } });
      const leaves: string[] = [];
      let synced = 0;
      chA
        .on('presence', { event: 'sync' }, () => {
          synced++;
        })
        .on('presence', { event: 'leave' }, ({ key }) => leaves.push(key));
      chB.on('presence', { event: 'sync' }, () => undefined);
      await subscribed(chA);
      await subscribed(chB);
      assert.equal(await chA.track({ status: 'online' }), 'ok');
      assert.equal(await chB.track({ status: 'away' }), 'ok');
      await waitFor('both present', 8000, (done) => {
        const t = setInterval(() => {
          if (Object.keys(chA.presenceState()).length === 2 && Object.keys(chB.presenceState()).length === 2) {
            clearInterval(t);
            done(undefined);
          }
        }, 10);
      });
      assert.ok(synced > 0);
      const seen = chA.presenceState() as Record<string, Array<{ status: string; presence_ref: string }>>;
      assert.equal(seen[b.id][0].status, 'away');
      assert.ok(seen[b.id][0].presence_ref);
      // Re-tracking replaces the meta rather than adding one.
      await chB.track({ status: 'online' });
      await sleep(150);
      assert.deepEqual(
        (chA.presenceState() as Record<string, Array<{ status: string }>>)[b.id].map((m) => m.status),
        ['online'],
      );
      await b.client.removeChannel(chB);
      await waitFor('leave', 8000, (done) => {
        const t = setInterval(() => {
          if (leaves.includes(b.id)) {
            clearInterval(t);
            done(undefined);
          }
        }, 10);
      });
      assert.deepEqual(Object.keys(chA.presenceState()), [a.id]);
    });
  });
}

describe('private channels', () => {
  test('the realtime.messages policies decide who may join and send', async () => {
    const topic = `fixture-room:${room}`;
    const got: unknown[] = [];
    const chAnn = ann.client.channel(topic, { config: { private: true } }).on('broadcast', { event: 'hi' }, (m) => got.push(m));
    const chBob = bob.client.channel(topic, { config: { private: true } });
    await subscribed(chAnn);
    await subscribed(chBob);
    await chBob.send({ type: 'broadcast', event: 'hi', payload: { from: 'bob' } });
    await waitFor('private broadcast', 8000, (done) => {
      const t = setInterval(() => {
        if (got.length) {
          clearInterval(t);
          done(undefined);
        }
      }, 10);
    });
    const chEve = eve.client.channel(topic, { config: { private: true } });
    await assert.rejects(subscribed(chEve), /Unauthorized/);
    await eve.client.removeChannel(chEve);
    const anon = client();
    opened.push(anon);
    await assert.rejects(subscribed(anon.channel(topic, { config: { private: true } })), /Unauthorized/);
  });

  test("a public join of the same topic meets none of the private channel's members", async () => {
    const topic = `fixture-room:${room}`;
    for (const u of [ann, bob]) await u.client.removeAllChannels();
    const got = { ann: [] as unknown[], outsider: [] as unknown[] };
    const chAnn = ann.client
      .channel(topic, { config: { private: true, presence: { key: ann.id } } })
      .on('broadcast', { event: 'hi' }, (m) => got.ann.push(m.payload))
      .on('presence', { event: 'sync' }, () => undefined);
    const chBob = bob.client.channel(topic, { config: { private: true } });
    const outsider = client();
    opened.push(outsider);
    const chOut = outsider
      .channel(topic, { config: { presence: { key: 'outsider' } } })
      .on('broadcast', { event: 'hi' }, (m) => got.outsider.push(m.payload))
      .on('presence', { event: 'sync' }, () => undefined);
    for (const ch of [chAnn, chBob, chOut]) await subscribed(ch);
    await chOut.send({ type: 'broadcast', event: 'hi', payload: { from: 'outsider' } });
    assert.equal(await chOut.track({ status: 'online' }), 'ok');
    const viaHttp = await fetch(`${ready.url}/realtime/v1/api/broadcast`, {
      method: 'POST',
      headers: { apikey: ready.anonKey, authorization: `Bearer ${ready.anonKey}`, 'content-type': 'application/json' },
      body: JSON.stringify({ messages: [{ topic: topic, event: 'hi', payload: { from: 'http' }, private: false }] }),
    });
    assert.equal(viaHttp.status, 202);
    await chBob.send({ type: 'broadcast', event: 'hi', payload: { from: 'bob' } });
    await waitFor("the member's broadcast", 8000, (done) => {
      const t = setInterval(() => {
        if (got.ann.length) {
          clearInterval(t);
          done(undefined);
        }
      }, 10);
    });
    await sleep(200);
    assert.deepEqual(got.ann, [{ from: 'bob' }]);
    assert.deepEqual(got.outsider, [{ from: 'http' }]);
    assert.deepEqual(Object.keys(chAnn.presenceState()), []);
    assert.deepEqual(Object.keys(chOut.presenceState()), ['outsider']);
  });
});
