// The socket protocol's wire forms and row filters, without a server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  decodeBinary, decodeText, encodeBinaryBroadcast, encodePrepared, encodeText, filterMatches, parseBindingFilter, type Json,
} from '../src/realtime_wire.js';

test('messages read and write in both serialisations', () => {
  const payload = { status: 'ok', response: {} };
  const v2 = encodeText('2.0.0', '1', '2', 'room:a', 'phx_reply', payload);
  assert.equal(v2, '["1","2","room:a","phx_reply",{"status":"ok","response":{}}]');
  assert.deepEqual(decodeText(v2, '2.0.0'), { joinRef: '1', ref: '2', topic: 'room:a', event: 'phx_reply', payload });
  const v1 = encodeText('1.0.0', null, '5', 'phoenix', 'heartbeat', {});
  assert.deepEqual(JSON.parse(v1), { topic: 'phoenix', event: 'heartbeat', payload: {}, ref: '5', join_ref: null });
  assert.deepEqual(decodeText(v1, '1.0.0'), { joinRef: null, ref: '5', topic: 'phoenix', event: 'heartbeat', payload: {} });
  // A prepared payload is placed as it is, in the same shape.
  for (const vsn of ['1.0.0', '2.0.0'] as const)
    assert.deepEqual(JSON.parse(encodePrepared(vsn, 'j', 't', 'e', '{"ids":[1]}')), JSON.parse(encodeText(vsn, 'j', null, 't', 'e', { ids: [1] })));
  // An array under 1.0.0, or an array of the wrong length, is not a message.
  assert.equal(decodeText('["1","2","t","e",{}]', '1.0.0'), null);
  assert.equal(decodeText('["1","2","t"]', '2.0.0'), null);
});

test('binary broadcasts read and write', () => {
  const frame = encodeBinaryBroadcast('room:a', 'draw', Buffer.from([1, 2, 3]));
  assert.deepEqual([...frame], [4, 6, 4, 0, 0, ...Buffer.from('room:a'), ...Buffer.from('draw'), 1, 2, 3]);

  const push = (enc: number, body: Buffer) =>
    Buffer.concat([Buffer.from([3, 1, 1, 6, 4, 0, enc]), Buffer.from('j'), Buffer.from('r'), Buffer.from('room:a'), Buffer.from('ping'), body]);
  const json = decodeBinary(push(1, Buffer.from('{"n":1}')));
  assert.equal(json?.topic, 'room:a');
  assert.deepEqual(json?.payload, { type: 'broadcast', event: 'ping', payload: { n: 1 }, __binary: false });
  const raw = decodeBinary(push(0, Buffer.from([9, 9])));
  assert.deepEqual([...(raw?.payload as unknown as { payload: Buffer }).payload], [9, 9]);
  assert.equal(decodeBinary(Buffer.from([4, 0, 0, 0, 0, 0, 0])), null, 'only kind 3 comes from clients');
  assert.equal(decodeBinary(Buffer.from([3, 0])), null, 'too short');
});

test('binding filters parse and match rows', () => {
  const row: Record<string, Json> = { id: 7, name: 'Ana', tags: ['a'], gone: null };
  const cases: Array<[string, boolean]> = [
    ['id=eq.7', true],
    ['id=neq.7', false],
    ['id=gt.10', false],
    ['id=lte.7', true],
    ['id=lt.10', true], // numbers compare as numbers, not text
    ['name=gte.Ann', false],
    ['name=in.(Bea,"Ana")', true],
    ['tags=eq.["a"]', true],
    ['gone=eq.null', false],
    ['missing=eq.1', false],
  ];
  for (const [text, matches] of cases) assert.equal(filterMatches(parseBindingFilter(text), row), matches, text);
  assert.equal(filterMatches(null, null), true);
  for (const bad of ['id', 'id=like.7', '=eq.1']) assert.throws(() => parseBindingFilter(bad), /invalid filter/, bad);
});
