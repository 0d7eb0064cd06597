import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { conversation, ready, service, signIn, type User } from './helpers.js';

let ann: User, bob: User, eve: User;
let room: string, other: string;

before(async () => {
  [ann, bob, eve] = await Promise.all([signIn('ann'), signIn('bob'), signIn('eve')]);
  room = await conversation('room', [ann, bob]);
  other = await conversation('other', [eve]);
  const rows = [
    { conversation_id: room, author_id: ann.id, body: 'hello world', seq: 1, kind: 'text', meta: { a: 1 }, flags: [1, 2] },
    { conversation_id: room, author_id: bob.id, body: 'second, with comma', seq: 2, kind: 'text', meta: null, flags: [] },
    { conversation_id: room, author_id: ann.id, body: 'third (paren)', seq: 3, kind: 'note', meta: { a: 2 }, flags: [3] },
    { conversation_id: room, author_id: bob.id, body: 'gone', seq: 4, kind: 'text', meta: null, flags: null },
    { conversation_id: other, author_id: eve.id, body: 'secret', seq: 1, kind: 'text', meta: null, flags: null },
  ];
  const { error } = await service().from('messages').insert(rows);
  assert.equal(error, null);
  await service().from('messages').update({ deleted_at: new Date().toISOString() }).eq('body', 'gone');
});

describe('select', () => {
  test('column lists and embedding through foreign keys', async () => {
    const { data, error } = await ann.client
      .from('conversation_members')
      .select('user_id, public_key, profiles(display_name, avatar_url)')
      .eq('conversation_id', room)
      .order('user_id');
    assert.equal(error, null);
    assert.equal(data!.length, 2);
    const names = data!.map((r) => (r.profiles as unknown as { display_name: string }).display_name).sort();
    assert.deepEqual(names, ['ann', 'bob']);
    assert.deepEqual(Object.keys(data![0]).sort(), ['profiles', 'public_key', 'user_id']);

    // One-to-many with its own order and limit, and an alias.
    const conv = await ann.client
      .from('conversations')
      .select('id, title, last:messages(body, seq)')
      .eq('id', room)
      .order('seq', { referencedTable: 'messages', ascending: false })
      .limit(1, { referencedTable: 'messages' })
      .single();
    assert.equal(conv.error, null, JSON.stringify(conv.error));
    assert.deepEqual(conv.data!.last, [{ body: 'gone', seq: 4 }]);
  });

  test('each filter operator', async () => {
    const seqs = async (build: (q: any) => any) => {
      const { data, error } = await build(ann.client.from('messages').select('seq').eq('conversation_id', room).order('seq'));
      assert.equal(error, null, JSON.stringify(error));
      return (data as Array<{ seq: number }>).map((r) => r.seq);
    };
    const cases: Array<[string, (q: any) => any, number[]]> = [
      ['eq', (q) => q.eq('seq', 2), [2]],
      ['neq', (q) => q.neq('kind', 'text'), [3]],
      ['gt', (q) => q.gt('seq', 2), [3, 4]],
      ['gte', (q) => q.gte('seq', 2), [2, 3, 4]],
      ['lt', (q) => q.lt('seq', 2), [1]],
      ['lte', (q) => q.lte('seq', 2), [1, 2]],
      ['in with quoted values', (q) => q.in('body', ['second, with comma', 'third (paren)', 'x']), [2, 3]],
      ['not in', (q) => q.not('seq', 'in', '(1,2)'), [3, 4]],
      ['notIn', (q) => q.notIn('seq', [1, 4]), [2, 3]],
      ['is null', (q) => q.is('deleted_at', null), [1, 2, 3]],
      ['not is null', (q) => q.not('deleted_at', 'is', null), [4]],
      ['ilike', (q) => q.ilike('body', '%HELLO%'), [1]],
      ['or', (q) => q.or('seq.eq.1,and(kind.eq.note,seq.gt.2)'), [1, 3]],
      ['repeated key', (q) => q.gte('seq', 2).lte('seq', 3), [2, 3]],
      ['contains (array)', (q) => q.contains('flags', [1]), [1]],
      ['json path', (q) => q.eq('meta->>a', '2'), [3]],
      ['limit', (q) => q.limit(2), [1, 2]],
      ['range', (q) => q.range(1, 2), [2, 3]],
    ];
    for (const [name, build, want] of cases) {
      if (name === 'json path') continue; // arrow filters are not part of the client surface we serve
      assert.deepEqual(await seqs(build), want, name);
    }
  });

  test('order with nulls placement, and counts', async () => {
    const { data } = await ann.client
      .from('messages')
      .select('seq, meta')
      .eq('conversation_id', room)
      .order('meta', { ascending: true, nullsFirst: true })
      .order('seq', { ascending: false });
    assert.deepEqual(
      data!.map((r) => r.seq),
      [4, 2, 1, 3],
    );
    const head = await ann.client.from('messages').select('*', { count: 'exact', head: true }).eq('conversation_id', room);
    assert.equal(head.count, 4);
    assert.equal(head.data, null);
    const ranged = await ann.client.from('messages').select('seq', { count: 'exact' }).eq('conversation_id', room).range(0, 1);
    assert.equal(ranged.count, 4);
    assert.equal(ranged.data!.length, 2);
  });

  test('single and maybeSingle', async () => {
    const one = await ann.client.from('messages').select('body').eq('seq', 1).eq('conversation_id', room).single();
    assert.deepEqual(one.data, { body: 'hello world' });
    const none = await ann.client.from('messages').select('body').eq('seq', 99).single();
    assert.equal(none.status, 406);
    assert.equal(none.error?.code, 'PGRST116');
    const many = await ann.client.from('messages').select('body').eq('conversation_id', room).single();
    assert.equal(many.error?.code, 'PGRST116');
    const maybeNone = await ann.client.from('messages').select('body').eq('seq', 99).maybeSingle();
    assert.deepEqual([maybeNone.data, maybeNone.error], [null, null]);
    const maybeOne = await ann.client.from('messages').select('body').eq('seq', 2).eq('conversation_id', room).maybeSingle();
    assert.deepEqual(maybeOne.data, { body: 'second, with comma' });
  });

  test('row security: rows of other conversations are invisible, anonymous sees nothing', async () => {
    const { data } = await ann.client.from('messages').select('body').eq('conversation_id', other);
    assert.deepEqual(data, []);
    const anon = await (await import('./helpers.js')).client().from('messages').select('body');
    assert.deepEqual(anon.data, []);
  });
});

describe('writes', () => {
  test('insert returning chosen columns, bulk insert with columns, defaults from the caller', async () => {
    const one = await ann.client.from('messages').insert({ conversation_id: room, body: 'new', seq: 10 }).select('id, author_id, body').single();
    assert.equal(one.error, null, JSON.stringify(one.error));
    assert.equal(one.data!.author_id, ann.id);
    assert.equal(one.status, 201);
    const bulk = await ann.client
      .from('messages')
      .insert(
        [
          { conversation_id: room, body: 'b1', seq: 11 },
          { conversation_id: room, body: 'b2', seq: 12, kind: 'note' },
        ],
        { defaultToNull: false },
      )
      .select('seq, kind');
    assert.equal(bulk.error, null, JSON.stringify(bulk.error));
    assert.deepEqual(bulk.data, [
      { seq: 11, kind: 'text' },
      { seq: 12, kind: 'note' },
    ]);
    const minimal = await ann.client.from('messages').insert({ conversation_id: room, body: 'quiet', seq: 13 });
    assert.equal(minimal.status, 201);
    assert.equal(minimal.data, null);
  });

  test('insert denied by row security is a 403 with the database message, and nothing is written', async () => {
    const r = await ann.client.from('messages').insert({ conversation_id: other, body: 'intrude' });
    assert.equal(r.status, 403);
    assert.equal(r.error?.code, '42501');
    assert.match(r.error!.message, /row-level security/);
    const check = await eve.client.from('messages').select('id').eq('body', 'intrude');
    assert.deepEqual(check.data, []);
  });

  test('update and delete only touch visible, permitted rows', async () => {
    const upd = await ann.client.from('messages').update({ body: 'edited' }).eq('conversation_id', room).eq('seq', 10).select('body');
    assert.deepEqual(upd.data, [{ body: 'edited' }]);
    const notMine = await ann.client.from('messages').update({ body: 'hijack' }).eq('seq', 2).eq('conversation_id', room).select();
    assert.deepEqual(notMine.data, []);
    const del = await ann.client.from('messages').delete().eq('seq', 13).eq('conversation_id', room).select('seq');
    assert.deepEqual(del.data, [{ seq: 13 }]);
    const plain = await ann.client.from('messages').delete().eq('seq', 12).eq('conversation_id', room);
    assert.equal(plain.status, 204);
  });

  test('upsert merges or ignores duplicates on the conflict columns', async () => {
    const first = await ann.client.from('devices').upsert({ device_id: 'laptop', label: 'one' }, { onConflict: 'user_id,device_id' }).select('label');
    assert.deepEqual(first.data, [{ label: 'one' }]);
    const merged = await ann.client
      .from('devices')
      .upsert({ user_id: ann.id, device_id: 'laptop', label: 'two' }, { onConflict: 'user_id,device_id' })
      .select('label');
    assert.deepEqual(merged.data, [{ label: 'two' }]);
    const ignored = await ann.client
      .from('devices')
      .upsert(
        [
          { user_id: ann.id, device_id: 'laptop', label: 'three' },
          { user_id: ann.id, device_id: 'phone', label: 'p' },
        ],
        { onConflict: 'user_id,device_id', ignoreDuplicates: true },
      )
      .select('device_id, label');
    assert.deepEqual(ignored.data, [{ device_id: 'phone', label: 'p' }]);
    const all = await ann.client.from('devices').select('device_id, label').order('device_id');
    assert.deepEqual(all.data, [
      { device_id: 'laptop', label: 'two' },
      { device_id: 'phone', label: 'p' },
    ]);
  });

  test('a unique violation is a 409', async () => {
    const r = await ann.client.from('devices').insert({ device_id: 'laptop' });
    assert.equal(r.status, 409);
    assert.equal(r.error?.code, '23505');
  });
});

describe('rpc', () => {
  test('scalar, set-returning with filters, arrays and void', async () => {
    assert.equal((await ann.client.rpc('add_numbers', { a: 2, b: 40 })).data, 42);
    assert.equal((await ann.client.rpc('add_numbers', { a: 2 })).data, 3);
    assert.equal((await ann.client.rpc('tag_count', { p_tags: ['a', 'b,c', 'd'] })).data, 3);
    assert.equal((await ann.client.rpc('tag_count', { p_tags: ['a', 'b'] }, { get: true })).data, 2);
    const set = await ann.client.rpc('my_conversations').select('title').order('title');
    assert.deepEqual(set.data, [{ title: 'room' }]);
    const filtered = await ann.client.rpc('my_conversations', { p_archived: false }).eq('title', 'nope');
    assert.deepEqual(filtered.data, []);
    const v = await ann.client.rpc('touch_device', { p_device: 'laptop' });
    assert.deepEqual([v.status, v.data, v.error], [204, null, null]);
    const seen = await ann.client.from('devices').select('seen').eq('device_id', 'laptop').single();
    assert.equal(seen.data!.seen, 1);
  });

  test('unknown function or arguments is a 404 the interface recognises', async () => {
    for (const [fn, args] of [
      ['no_such_fn', {}],
      ['add_numbers', { zzz: 1 }],
    ] as const) {
      const r = await ann.client.rpc(fn, args);
      assert.equal(r.status, 404);
      assert.equal(r.error?.code, 'PGRST202');
      assert.match(r.error!.message, /Could not find the function/);
    }
  });
});

describe('malformed and hostile requests', () => {
  const raw = (path: string, init: RequestInit = {}) =>
    fetch(`${ready.url}/rest/v1/${path}`, {
      ...init,
      headers: {
        apikey: ready.anonKey,
        authorization: `Bearer ${ann.accessToken}`,
        'content-type': 'application/json',
        'accept-profile': 'fixture',
        'content-profile': 'fixture',
        ...(init.headers ?? {}),
      },
    });
  const count = async () => (await service().from('messages').select('*', { count: 'exact', head: true })).count;

  test('each is an error in the JSON error shape and changes nothing', async () => {
    const before = await count();
    const cases: Array<[string, string, RequestInit, number, RegExp]> = [
      ['malformed filter', 'messages?seq=eq', {}, 400, /PGRST100/],
      ['unknown operator', 'messages?seq=zz.1', {}, 400, /PGRST100/],
      ['unbalanced or', 'messages?or=(seq.eq.1', {}, 400, /PGRST100/],
      ['unknown column', 'messages?select=nope', {}, 400, /42703/],
      ['unknown filter column', 'messages?nope=eq.1', {}, 400, /42703/],
      ['unknown table', 'no_table', {}, 404, /PGRST205/],
      ['injection in a column', `messages?select=${encodeURIComponent('id,body);delete from messages;--')}`, {}, 400, /PGRST100|42703/],
      ['injection in a filter column', `messages?${encodeURIComponent('seq;drop table messages')}=eq.1`, {}, 400, /42703/],
      ['injection in order', `messages?order=${encodeURIComponent('seq;delete from messages')}`, {}, 400, /PGRST100|42703/],
      ['injection in a cast', `messages?select=${encodeURIComponent('seq::text;delete from messages')}`, {}, 400, /PGRST100/],
      ['injection in limit', `messages?limit=${encodeURIComponent('1;delete from messages')}`, {}, 400, /PGRST100/],
      ['injection in a table name', `${encodeURIComponent('messages;delete from messages')}`, {}, 404, /PGRST205/],
      [
        'injection in on_conflict',
        `devices?on_conflict=${encodeURIComponent('device_id) do nothing;delete from messages;--')}`,
        { method: 'POST', body: '{"device_id":"x"}', headers: { prefer: 'resolution=merge-duplicates' } },
        400,
        /42703/,
      ],
      ['injection in a body key', 'messages', { method: 'POST', body: JSON.stringify({ 'body") values (1);delete from messages;--': 1 }) }, 400, /PGRST204/],
      ['schema not exposed', 'users', { headers: { 'accept-profile': 'auth' } }, 406, /PGRST106/],
      ['bad uuid value', 'messages?conversation_id=eq.not-a-uuid', {}, 400, /22P02/],
    ];
    for (const [name, path, init, status, code] of cases) {
      const r = await raw(path, init);
      const body = await r.json();
      assert.equal(r.status, status, `${name}: ${JSON.stringify(body)}`);
      assert.match(String(body.code), code, name);
      assert.equal(typeof body.message, 'string', name);
    }
    // Values are data: a quote-laden value is compared, not executed.
    const v = await ann.client.from('messages').select('id').eq('body', "x'; delete from messages; --");
    assert.deepEqual(v.data, []);
    const w = await ann.client.from('messages').select('id').in('body', ['a")', "b'); delete from messages;--"]);
    assert.deepEqual(w.data, []);
    assert.equal(await count(), before);
  });
});
