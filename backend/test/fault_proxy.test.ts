// The fault proxy of the interface's end-to-end tests (ui/e2e/fault_proxy.mjs)
// in front of the stand-in, with the real client speaking REST and realtime
// through it.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { createClient, type RealtimeChannel, type SupabaseClient } from '@supabase/supabase-js';
import { adminQuery, client, ready, service, sleep, waitFor } from './helpers.js';

type Match = string | RegExp;
interface FaultProxy {
  url: string;
  cut(): void;
  restore(): void;
  cutSockets(): void;
  restoreSockets(): void;
  stall(): void;
  delay(match: Match, ms: number): () => void;
  delayAnswer(match: Match, ms: number): () => void;
  failOnce(match: Match, status?: number): Promise<string>;
  reset(): void;
  connections(): { total: number; websockets: number };
  close(): Promise<void>;
}

let proxy: FaultProxy;
let via: SupabaseClient<any, any, any>;
let serviceVia: SupabaseClient<any, any, any>;
const direct = client();

const through = (key: string) =>
  createClient(proxy.url, key, {
    db: { schema: 'fixture' },
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket as never, reconnectAfterMs: () => 100 } as never,
  });

before(async () => {
  const { startFaultProxy } = await import(new URL('../../../ui/e2e/fault_proxy.mjs', import.meta.url).href);
  proxy = await startFaultProxy(ready.url);
  via = through(ready.anonKey);
  serviceVia = through(ready.serviceKey);
});

after(async () => {
  for (const c of [via, serviceVia, direct]) {
    await c.removeAllChannels();
    c.realtime.disconnect();
  }
  await proxy.close();
});

const numberOne = (c: SupabaseClient<any, any, any>, n = 1) => c.from('numbers').select('n').eq('n', n);

/** Resolves once `check` holds, polling; rejects after ms. */
const until = (what: string, ms: number, check: () => boolean | Promise<boolean>) =>
  waitFor(what, ms, (done) => {
    const poll = async () => ((await check()) ? done(undefined) : setTimeout(poll, 10));
    void poll();
  });

/** A public channel that records its statuses and the pings it hears. */
function watch(c: SupabaseClient<any, any, any>, topic: string): { ch: RealtimeChannel; statuses: string[]; pings: number[] } {
  const statuses: string[] = [];
  const pings: number[] = [];
  const ch = c.channel(topic).on('broadcast', { event: 'ping' }, (m) => pings.push(m.payload.n));
  ch.subscribe((status) => statuses.push(status));
  return { ch, statuses, pings };
}

const ping = (topic: string, n: number) => adminQuery(`select realtime.send(jsonb_build_object('n', $1::int), 'ping', $2, false)`, [n, topic]);

describe('fault proxy', () => {
  test('failOnce answers one matching request itself; delay holds only the matching ones', async () => {
    const fired = proxy.failOnce('POST /rest/v1/pings', 503);
    const marker = 424242;
    const failed = await serviceVia.from('pings').insert({ topic: 'proxy-test', n: marker, private: false });
    assert.equal(failed.status, 503);
    assert.equal(await fired, 'POST /rest/v1/pings');
    const kept = await service().from('pings').select('id').eq('n', marker);
    assert.deepEqual(kept.data, [], 'the backend never saw the failed request');
    assert.equal((await serviceVia.from('pings').insert({ topic: 'proxy-test', n: marker, private: false })).status, 201, 'only once');

    const undo = proxy.delay(/GET \/rest\/v1\/numbers\?.*n=eq\.2/, 800);
    const started = performance.now();
    let slowAt = 0;
    const slow = numberOne(via, 2).then((r) => ((slowAt = performance.now()), r));
    const fast = await numberOne(via, 3);
    assert.deepEqual(fast.data, [{ n: 3 }]);
    assert.equal(slowAt, 0, 'a request that does not match passes the held one');
    assert.deepEqual((await slow).data, [{ n: 2 }]);
    assert.ok(slowAt - started >= 800, `held ${slowAt - started} ms`);
    undo();
  });

  test('delayAnswer lets the request through at once and holds only its answer', async () => {
    const marker = 434343;
    const undo = proxy.delayAnswer('POST /rest/v1/pings', 800);
    let answeredAt = 0;
    const writing = serviceVia
      .from('pings')
      .insert({ topic: 'proxy-test', n: marker, private: false })
      .then((r) => ((answeredAt = performance.now()), r));
    const started = performance.now();
    await until('the row at the backend', 5000, async () => ((await service().from('pings').select('id').eq('n', marker)).data ?? []).length === 1);
    assert.equal(answeredAt, 0, 'stored before the answer came back');
    assert.equal((await writing).status, 201);
    assert.ok(answeredAt - started >= 700, `answer held ${answeredAt - started} ms`);
    undo();
  });

  test('cutSockets drops and refuses WebSockets while REST goes on; restoreSockets lets the channel join again', async () => {
    const w = watch(via, 'proxy-sockets');
    await until('the join', 8000, () => w.statuses.includes('SUBSCRIBED'));
    await until('the socket through the proxy', 8000, () => proxy.connections().websockets === 1);
    proxy.cutSockets();
    await until('the channel to notice', 8000, () => w.statuses.some((s) => s === 'CHANNEL_ERROR' || s === 'CLOSED'));
    assert.deepEqual((await numberOne(via)).data, [{ n: 1 }]);
    assert.equal(proxy.connections().websockets, 0, 'reconnections are refused');
    const mark = w.statuses.length;
    proxy.restoreSockets();
    await until('the join again', 8000, () => w.statuses.slice(mark).includes('SUBSCRIBED'));
    await ping('proxy-sockets', 7);
    await until('a ping after the join', 8000, () => w.pings.includes(7));
    await via.removeChannel(w.ch);
  });

  test('cut resets every connection and refuses new ones until restore', async () => {
    const w = watch(via, 'proxy-cut');
    await until('the join', 8000, () => w.statuses.includes('SUBSCRIBED'));
    const mark = w.statuses.length;
    proxy.cut();
    await until('no connection left', 8000, () => proxy.connections().total === 0);
    const refused = await numberOne(via);
    assert.notEqual(refused.error, null);
    assert.equal(refused.status, 0, 'no answer at all');
    proxy.restore();
    assert.deepEqual((await numberOne(via)).data, [{ n: 1 }]);
    await until('the channel to join again', 8000, () => w.statuses.slice(mark).includes('SUBSCRIBED'));
    await via.removeChannel(w.ch);
  });

  test('stall holds every byte both ways while connections stay open; restore delivers what was held, in order', async () => {
    const w = watch(via, 'proxy-stall');
    const d = watch(direct, 'proxy-stall');
    await until('the joins', 8000, () => w.statuses.includes('SUBSCRIBED') && d.statuses.includes('SUBSCRIBED'));
    const open = proxy.connections().total;
    proxy.stall();
    let answered = false;
    const read = numberOne(via, 5).then((r) => ((answered = true), r));
    for (const n of [1, 2, 3]) await ping('proxy-stall', n);
    await until('the pings straight from the stand-in', 8000, () => d.pings.length === 3);
    assert.deepEqual((await numberOne(direct, 5)).data, [{ n: 5 }]);
    await sleep(200);
    assert.equal(answered, false, 'the read is held');
    assert.deepEqual(w.pings, [], 'the pings are held');
    assert.ok(proxy.connections().total >= open, 'nothing was closed');
    proxy.restore();
    assert.deepEqual((await read).data, [{ n: 5 }]);
    await until('the held pings', 8000, () => w.pings.length === 3);
    assert.deepEqual(w.pings, [1, 2, 3]);
    assert.ok(!w.statuses.includes('CHANNEL_ERROR'), 'the channel never noticed');
    for (const [c, ch] of [
      [via, w.ch],
      [direct, d.ch],
    ] as const)
      await c.removeChannel(ch);
  });
});
