// The chat's reads as functions: the chat list, a thread's pages, a room's
// members, the names to mention and the blocked people, each answering for
// the caller only, in pages, with what the caller hid, cleared or blocked
// left out on the server.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { closeAll, makeAdmin, must, signIn, sql } from './helpers.mjs';

let ann, bob, cat, eve, admin;
let direct, group, room;

const post = async (user, conversation_id, body) =>
  must(await user.client.from('messages').insert({ conversation_id, sender_id: user.id, body }).select('id, created_at').single());
const list = async (user, args = {}) => must(await user.client.rpc('chat_list', args));
const thread = async (user, cid, args = {}) => must(await user.client.rpc('thread_messages', { cid, ...args }));

after(closeAll);
before(async () => {
  [ann, bob, cat, eve, admin] = await Promise.all([signIn('ann'), signIn('bob'), signIn('cat'), signIn('eve'), signIn('admin')]);
  await makeAdmin(admin);
  must(await admin.client.from('chat_permissions').insert({ user_id: ann.id, can_start_direct: true, can_start_group: true }));
  direct = must(await ann.client.rpc('start_direct_chat', { other_email: bob.email }));
  group = must(await ann.client.rpc('start_group_chat', { group_title: 'Raters', member_emails: [bob.email, cat.email] }));
  [{ id: room }] = await sql(`insert into public.conversations (kind, title, description) values ('room', 'Open', 'A room') returning id`);
  for (const u of [ann, bob, cat]) must(await u.client.rpc('join_room', { room_id: room }));
});

describe('chat_list', () => {
  test('the caller\'s conversations of every kind with their partner, size and newest visible message', async () => {
    await post(ann, direct, 'hi bob');
    await post(bob, group, 'hello group');
    const rows = await list(bob);
    const byId = new Map(rows.map((r) => [r.id, r]));
    assert.deepEqual([...byId.keys()].sort(), [direct, group, room].sort());
    assert.equal(byId.get(direct).kind, 'direct');
    assert.equal(byId.get(direct).other_id, ann.id);
    assert.equal(byId.get(direct).other_name, 'ann');
    assert.equal(byId.get(direct).member_count, 2);
    assert.equal(byId.get(direct).message_body, 'hi bob');
    assert.equal(byId.get(direct).message_sender_name, 'ann');
    assert.equal(byId.get(group).other_id, null);
    assert.equal(byId.get(group).member_count, 3);
    assert.equal(byId.get(room).member_count, 3);
    assert.deepEqual(await list(eve), []);
  });

  test('the preview skips what the caller hid, cleared or blocked; the others still see it', async () => {
    const kept = await post(cat, group, 'kept');
    const hidden = await post(ann, group, 'hidden by cat');
    must(await cat.client.rpc('hide_messages', { cid: group, message_ids: [hidden.id] }));
    assert.equal((await list(cat)).find((r) => r.id === group).message_id, kept.id);
    assert.equal((await list(bob)).find((r) => r.id === group).message_id, hidden.id);

    must(await cat.client.from('blocks').insert({ blocker_id: cat.id, blocked_id: bob.id }));
    await post(bob, group, 'from someone cat blocked');
    assert.equal((await list(cat)).find((r) => r.id === group).message_id, kept.id);
    must(await cat.client.from('blocks').delete().eq('blocker_id', cat.id).eq('blocked_id', bob.id));

    must(await cat.client.rpc('clear_conversation', { cid: group }));
    const cleared = (await list(cat)).find((r) => r.id === group);
    assert.equal(cleared.message_id, null);
  });

  test('unread counts others\' visible messages after the read mark, never the caller\'s own', async () => {
    const before = (await list(bob)).find((r) => r.id === direct).unread_count;
    await post(ann, direct, 'one');
    await post(ann, direct, 'two');
    await post(bob, direct, 'mine');
    assert.equal((await list(bob)).find((r) => r.id === direct).unread_count, before + 2);
    must(await bob.client.rpc('mark_conversation_read', { cid: direct, read_up_to: new Date().toISOString() }));
    assert.equal((await list(bob)).find((r) => r.id === direct).unread_count, 0);
  });

  test('pages follow the id after the last one; since keeps only what changed after it', async () => {
    const all = await list(ann);
    const first = await list(ann, { page_size: 2 });
    const rest = await list(ann, { after_id: first.at(-1).id, page_size: 2 });
    assert.deepEqual([...first, ...rest].map((r) => r.id), all.map((r) => r.id).slice(0, first.length + rest.length));
    assert.deepEqual(all.map((r) => r.id), [...all.map((r) => r.id)].sort());

    const [{ now }] = await sql(`select now()::text as now`);
    assert.deepEqual(await list(ann, { since: now }), []);
    await post(cat, group, 'after the mark');
    assert.deepEqual((await list(ann, { since: now })).map((r) => r.id), [group]);
  });
});

describe('thread_messages', () => {
  test('pages run newest first without gaps or repeats, with the senders\' names', async () => {
    const [{ id: long }] = await sql(`insert into public.conversations (kind, title) values ('group', 'Long') returning id`);
    await sql(`insert into public.conversation_members (conversation_id, user_id) values ($1, $2), ($1, $3)`, [long, ann.id, bob.id]);
    // Several messages share a time stamp, so the id has to break the ties.
    await sql(`insert into public.messages (conversation_id, sender_id, body, created_at)
               select $1, case when i % 2 = 0 then $2 else $3 end::uuid, 'm' || i, timestamp '2026-01-01' + (i / 3) * interval '1 second'
                 from generate_series(1, 25) i`, [long, ann.id, bob.id]);
    const seen = [];
    let page = await thread(ann, long, { page_size: 7 });
    while (page.length) {
      seen.push(...page);
      const last = page.at(-1);
      page = await thread(ann, long, { page_size: 7, before_at: last.created_at, before_id: last.id });
    }
    assert.equal(new Set(seen.map((m) => m.id)).size, 25);
    const key = (m) => `${new Date(m.created_at).toISOString()} ${m.id}`;
    assert.deepEqual(seen.map(key), seen.map(key).sort().reverse());
    assert.equal(seen.find((m) => m.body === 'm2').sender_name, 'ann');
    assert.deepEqual(await thread(eve, long), []);
  });

  test('since gives what was created or changed after it, oldest first; hidden and cleared stay out', async () => {
    const old = await post(ann, direct, 'to be removed');
    const [{ now }] = await sql(`select now()::text as now`);
    const fresh = await post(bob, direct, 'fresh');
    must(await ann.client.rpc('delete_own_message', { message_id: old.id }));
    const changed = await thread(bob, direct, { since: now });
    assert.deepEqual(changed.map((m) => m.id), [old.id, fresh.id]);
    assert.ok(changed[0].deleted_at && changed[0].body === null);

    // Hiding hundreds of messages costs no longer request: the ids stay on the server.
    const many = await sql(`insert into public.messages (conversation_id, sender_id, body)
                            select $1, $2, 'bulk ' || i from generate_series(1, 450) i returning id`, [direct, bob.id]);
    must(await ann.client.rpc('hide_messages', { cid: direct, message_ids: many.map((m) => m.id) }));
    const shown = await thread(ann, direct);
    assert.ok(!shown.some((m) => m.body?.startsWith('bulk ')));
    assert.ok(shown.some((m) => m.id === fresh.id));
  });
});

describe('members, mentions and blocks', () => {
  test('room_members pages through a room in name order, for its members only', async () => {
    await sql(`update public.profiles set display_name = '' where id = $1`, [cat.id]);
    const names = [];
    let page = must(await ann.client.rpc('room_members', { room, page_size: 2 }));
    while (page.length) {
      names.push(...page.map((m) => m.display_name || 'Trainer'));
      const last = page.at(-1);
      page = must(await ann.client.rpc('room_members', { room, page_size: 2, after_key: last.sort_key, after_id: last.id }));
    }
    assert.deepEqual(names, ['ann', 'bob', 'Trainer']);
    assert.deepEqual(must(await eve.client.rpc('room_members', { room })), []);
    assert.deepEqual(must(await ann.client.rpc('member_names', { cid: room })).sort(), ['ann', 'bob']);
    await sql(`update public.profiles set display_name = 'cat' where id = $1`, [cat.id]);
  });

  test('blocked_people lists the caller\'s blocks with names, in the order made', async () => {
    must(await eve.client.from('blocks').insert({ blocker_id: eve.id, blocked_id: bob.id }));
    must(await eve.client.from('blocks').insert({ blocker_id: eve.id, blocked_id: ann.id }));
    assert.deepEqual(must(await eve.client.rpc('blocked_people')), [
      { blocked_id: bob.id, display_name: 'bob' },
      { blocked_id: ann.id, display_name: 'ann' },
    ]);
    assert.deepEqual(must(await ann.client.rpc('blocked_people')), []);
  });
});
