// The socket protocol itself, spoken by hand: heartbeats and join replies in
// both serialisations, as the client library relies on them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { ready } from './helpers.js';

function open(vsn: string): Promise<{ ws: WebSocket; next: () => Promise<unknown> }> {
  const ws = new WebSocket(`${ready.url.replace('http', 'ws')}/realtime/v1/websocket?apikey=${ready.anonKey}&vsn=${vsn}`);
  const queue: unknown[] = [];
  const waiters: Array<(v: unknown) => void> = [];
  ws.on('message', (data) => {
    const v = JSON.parse(String(data));
    const w = waiters.shift();
    if (w) w(v);
    else queue.push(v);
  });
  const next = () =>
    new Promise<unknown>((resolve, reject) => {
      if (queue.length) return resolve(queue.shift());
      const t = setTimeout(() => reject(new Error('no frame')), 5000);
      waiters.push((v) => {
        clearTimeout(t);
        resolve(v);
      });
    });
  return new Promise((resolve, reject) => {
    ws.once('open', () => resolve({ ws, next }));
    ws.once('error', reject);
  });
}

test('heartbeats and joins are answered in both serialisations', async () => {
  const v2 = await open('2.0.0');
  v2.ws.send(JSON.stringify([null, '10', 'phoenix', 'heartbeat', {}]));
  assert.deepEqual(await v2.next(), [null, '10', 'phoenix', 'phx_reply', { status: 'ok', response: {} }]);
  const bindings = [
    { event: 'INSERT', schema: 'fixture', table: 'messages', filter: 'conversation_id=eq.c-1' },
    { event: '*', schema: 'fixture', table: 'devices' },
  ];
  v2.ws.send(
    JSON.stringify([
      '6',
      '6',
      'realtime:x',
      'phx_join',
      { config: { broadcast: { self: false, ack: false }, presence: { key: '', enabled: false }, postgres_changes: bindings, private: false } },
    ]),
  );
  const reply = (await v2.next()) as [string, string, string, string, { status: string; response: { postgres_changes: Array<Record<string, unknown>> } }];
  assert.deepEqual(reply.slice(0, 4), ['6', '6', 'realtime:x', 'phx_reply']);
  assert.equal(reply[4].status, 'ok');
  const echoed = reply[4].response.postgres_changes;
  assert.deepEqual(
    echoed.map(({ id, ...rest }) => rest),
    bindings,
  );
  assert.ok(echoed.every((b) => Number.isInteger(b.id)));
  v2.ws.close();

  const v1 = await open('1.0.0');
  v1.ws.send(JSON.stringify({ topic: 'phoenix', event: 'heartbeat', payload: {}, ref: '3' }));
  assert.deepEqual(await v1.next(), { topic: 'phoenix', event: 'phx_reply', payload: { status: 'ok', response: {} }, ref: '3', join_ref: null });
  v1.ws.close();
});

test('a socket without a known API key is refused', async () => {
  const ws = new WebSocket(`${ready.url.replace('http', 'ws')}/realtime/v1/websocket?apikey=wrong&vsn=2.0.0`);
  await assert.rejects(
    new Promise((resolve, reject) => {
      ws.once('open', resolve);
      ws.once('error', reject);
    }),
    /403/,
  );
});
