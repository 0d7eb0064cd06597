// The socket protocol's wire forms, what its pushes ask for, table-change
// bindings and the HTTP broadcast request, without a server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  bindingMatches,
  broadcastPayload,
  changeData,
  changePayloadJson,
  decodeBinary,
  decodeText,
  encodeBinaryBroadcast,
  encodePrepared,
  encodeText,
  filterMatches,
  httpBroadcastRoute,
  parseBinding,
  parseBindingFilter,
  parseHttpBroadcast,
  readAccessToken,
  readBroadcastPush,
  readJoin,
  readPresencePush,
  trackedMeta,
  type Change,
  type HttpBroadcastRoute,
  type JoinRequest,
  type Json,
  type Message,
  type PresencePush,
  type TableShape,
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

test('malformed frames are not messages', () => {
  const texts: Array<[string, string]> = [
    ['not json', '2.0.0'],
    ['', '2.0.0'],
    ['42', '1.0.0'],
    ['null', '1.0.0'],
    ['"phx_join"', '2.0.0'],
    ['[1,2,3,4,5,6]', '2.0.0'],
  ];
  for (const [text, vsn] of texts) assert.equal(decodeText(text, vsn), null, text);

  const header = (lengths: number[], enc: number) => Buffer.from([3, ...lengths, enc]);
  const binaries: Array<[string, Buffer]> = [
    ['empty', Buffer.alloc(0)],
    ['header cut short', Buffer.from([3, 0, 0, 1])],
    ['a kind the server sends', Buffer.concat([Buffer.from([4, 1, 1, 0, 0]), Buffer.from('te')])],
    ['topic longer than the frame', Buffer.concat([header([0, 0, 20, 1, 0], 1), Buffer.from('room:ae')])],
    ['meta longer than the frame', Buffer.concat([header([0, 0, 1, 1, 9], 0), Buffer.from('te')])],
    ['JSON body that does not parse', Buffer.concat([header([0, 0, 1, 1, 0], 1), Buffer.from('te{oops')])],
  ];
  for (const [name, frame] of binaries) assert.equal(decodeBinary(frame), null, name);
});

test('text messages survive a round trip in both serialisations', () => {
  const messages: Message[] = [
    { joinRef: '1', ref: '1', topic: 'realtime:room:a', event: 'phx_join', payload: { config: { broadcast: { self: true } } } },
    { joinRef: null, ref: '7', topic: 'phoenix', event: 'heartbeat', payload: {} },
    { joinRef: '3', ref: null, topic: 'realtime:späti ☕', event: 'broadcast', payload: { type: 'broadcast', event: 'x', payload: [1, 'zwei', null] } },
    { joinRef: '3', ref: '9', topic: 'realtime:t', event: 'presence', payload: { event: 'untrack' } },
  ];
  for (const vsn of ['1.0.0', '2.0.0'] as const) {
    for (const m of messages) {
      assert.deepEqual(decodeText(encodeText(vsn, m.joinRef, m.ref, m.topic, m.event, m.payload as Json), vsn), m, `${vsn} ${m.event}`);
    }
  }
});

test('joins read their options; anything missing or mistyped takes its default', () => {
  const defaults: JoinRequest = {
    accessToken: null,
    self: false,
    ack: false,
    presenceKey: null,
    presenceEnabled: false,
    isPrivate: false,
    postgresChanges: [],
  };
  const cases: Array<[string, Json, Partial<JoinRequest>]> = [
    ['empty', {}, {}],
    ['not an object', [1, 2], {}],
    [
      'everything',
      {
        access_token: 'tok',
        config: { broadcast: { self: true, ack: true }, presence: { key: 'ann', enabled: true }, private: true, postgres_changes: [{ event: '*' }] },
      },
      { accessToken: 'tok', self: true, ack: true, presenceKey: 'ann', presenceEnabled: true, isPrivate: true, postgresChanges: [{ event: '*' }] },
    ],
    [
      'mistyped',
      {
        access_token: '',
        config: { broadcast: { self: 'yes' }, presence: { key: 7, enabled: 1 }, private: 'true', postgres_changes: { event: '*' } },
      },
      {},
    ],
    ['config null', { config: null }, {}],
  ];
  for (const [name, payload, want] of cases) assert.deepEqual(readJoin(payload), { ...defaults, ...want }, name);
  assert.equal(readAccessToken({ access_token: 'next' }), 'next');
  for (const payload of [{}, { access_token: '' }, null, 'tok'] as Json[]) assert.equal(readAccessToken(payload), null);
});

test('bindings parse, and a change reaches the bindings it matches', () => {
  assert.deepEqual(parseBinding({}), { event: '*', schema: 'public', table: null, filter: null });
  assert.deepEqual(parseBinding({ event: 'insert', schema: 'fixture', table: 'messages', filter: 'id=gt.3' }), {
    event: 'INSERT',
    schema: 'fixture',
    table: 'messages',
    filter: { column: 'id', op: 'gt', value: '3' },
  });
  assert.equal(parseBinding({ table: '*', filter: '' }).table, null);
  for (const [bad, why] of [
    [{ event: 'TRUNCATE' }, /invalid event/],
    [{ filter: 'id' }, /invalid filter/],
    [null, /invalid binding/],
  ] as const) {
    assert.throws(() => parseBinding(bad), why);
  }

  const change = (op: Change['op'], record: Record<string, Json> | null, old: Record<string, Json> | null): Change => ({
    id: '1',
    schema_name: 'fixture',
    table_name: 'messages',
    op,
    record,
    old_record: old,
    full_old: false,
    committed_at: new Date(0),
  });
  const insert = change('INSERT', { id: 5, room: 'a' }, null);
  const remove = change('DELETE', null, { id: 5, room: 'a' });
  const cases: Array<[Json, Change, boolean]> = [
    [{}, insert, false], // the schema defaults to public
    [{ schema: 'fixture' }, insert, true],
    [{ schema: 'fixture', table: 'messages', event: 'INSERT' }, insert, true],
    [{ schema: 'fixture', table: 'rooms' }, insert, false],
    [{ schema: 'fixture', event: 'UPDATE' }, insert, false],
    [{ schema: 'fixture', filter: 'room=eq.a' }, insert, true],
    [{ schema: 'fixture', filter: 'room=eq.b' }, insert, false],
    [{ schema: 'fixture', event: 'DELETE', filter: 'room=eq.a' }, remove, true], // a delete is filtered on its old row
  ];
  for (const [b, c, want] of cases) assert.equal(bindingMatches(parseBinding(b), c), want, `${JSON.stringify(b)} ${c.op}`);
});

test('change data shows the new row and, as far as the table keeps it, the old one', () => {
  const shape = {
    columns: [
      { name: 'id', type: 'int8' },
      { name: 'body', type: 'text' },
    ],
    primaryKey: ['id'],
  };
  const base = { id: '1', schema_name: 'fixture', table_name: 'messages', committed_at: new Date('2026-01-02T03:04:05Z') };
  const row = { id: 5, body: 'new' },
    oldRow = { id: 5, body: 'old' };
  const cases: Array<[string, Change, TableShape, Json, Json]> = [
    ['insert', { ...base, op: 'INSERT', record: row, old_record: null, full_old: false }, shape, row, {}],
    ['update, key only', { ...base, op: 'UPDATE', record: row, old_record: oldRow, full_old: false }, shape, row, { id: 5 }],
    ['update, whole old row', { ...base, op: 'UPDATE', record: row, old_record: oldRow, full_old: true }, shape, row, oldRow],
    ['delete, key only', { ...base, op: 'DELETE', record: null, old_record: oldRow, full_old: false }, shape, {}, { id: 5 }],
    ['delete, table without a key', { ...base, op: 'DELETE', record: null, old_record: oldRow, full_old: false }, { ...shape, primaryKey: [] }, {}, oldRow],
  ];
  for (const [name, c, s, record, old] of cases) {
    assert.deepEqual(
      changeData(c, s),
      {
        schema: 'fixture',
        table: 'messages',
        commit_timestamp: '2026-01-02T03:04:05.000Z',
        type: c.op,
        columns: s.columns,
        record,
        old_record: old,
        errors: null,
      },
      name,
    );
  }
  assert.deepEqual(JSON.parse(changePayloadJson([3, 4], '{"a":1}')), { ids: [3, 4], data: { a: 1 } });
});

test('broadcast and presence pushes read; text clients get raw bytes as base64', () => {
  const frame = Buffer.concat([Buffer.from([3, 0, 0, 1, 4, 0, 0]), Buffer.from('tdraw'), Buffer.from([0xff, 0])]);
  const binary = readBroadcastPush(decodeBinary(frame)!.payload);
  assert.equal(binary.event, 'draw');
  assert.equal(binary.binary, true);
  assert.deepEqual(broadcastPayload(binary.event, binary.payload), { type: 'broadcast', event: 'draw', payload: '/wA=' });
  assert.deepEqual(readBroadcastPush({ type: 'broadcast', event: 'x', payload: { n: 1 } }), { event: 'x', payload: { n: 1 }, binary: false });
  assert.deepEqual(readBroadcastPush(null), { event: '', payload: undefined, binary: false });
  assert.deepEqual(broadcastPayload('x', { n: 1 }), { type: 'broadcast', event: 'x', payload: { n: 1 } });

  const presence: Array<[Json, PresencePush]> = [
    [
      { event: 'track', payload: { name: 'Ann' } },
      { event: 'track', fields: { name: 'Ann' } },
    ],
    [
      { event: 'track', payload: 'Ann' },
      { event: 'track', fields: {} },
    ],
    [{ event: 'untrack' }, { event: 'untrack' }],
    [{ event: 'shout' }, { event: 'other' }],
    [null, { event: 'other' }],
  ];
  for (const [payload, want] of presence) assert.deepEqual(readPresencePush(payload), want, JSON.stringify(payload));
  assert.deepEqual(trackedMeta({ name: 'Ann' }, 'r2', { name: 'A', phx_ref: 'r1' }), { name: 'Ann', phx_ref: 'r2', phx_ref_prev: 'r1' });
  assert.deepEqual(trackedMeta({ phx_ref: 'forged' }, 'r1', null), { phx_ref: 'r1' });
});

test('broadcasts over HTTP: routes and bodies', () => {
  const routes: Array<[string, string, ReturnType<typeof httpBroadcastRoute>]> = [
    ['POST', 'api/broadcast', 'list'],
    ['POST', 'api/broadcast/room%3Aa/events/ping%20pong', { topic: 'room:a', event: 'ping pong' }],
    ['POST', 'api/broadcast/%E0%A4/events/x', 'invalid'],
    ['GET', 'api/broadcast', null],
    ['POST', 'api/broadcast/room/events', null],
    ['POST', 'api/other', null],
  ];
  for (const [method, sub, want] of routes) assert.deepEqual(httpBroadcastRoute(method, sub), want, `${method} ${sub}`);

  const bodies: Array<[HttpBroadcastRoute, string, ReturnType<typeof parseHttpBroadcast>]> = [
    [{ topic: 'a', event: 'e' }, '{"n":1}', { messages: [{ topic: 'a', event: 'e', payload: { n: 1 }, private: false }] }],
    [{ topic: 'a', event: 'e' }, '', { messages: [{ topic: 'a', event: 'e', payload: {}, private: false }] }],
    ['list', '{"messages":[{"topic":"a","event":"e","payload":[1],"private":true}]}', { messages: [{ topic: 'a', event: 'e', payload: [1], private: true }] }],
    ['list', '{}', { messages: [] }],
    ['list', '{oops', { error: 'invalid JSON' }],
    ['list', 'null', { error: 'messages must be a list' }],
    ['list', '{"messages":{"topic":"a"}}', { error: 'messages must be a list' }],
    ['list', '{"messages":[{"event":"e"}]}', { error: 'each message needs a topic' }],
  ];
  for (const [route, body, want] of bodies) assert.deepEqual(parseHttpBroadcast(route, body), want, body);
});
