// Live changes through topics of their own: who may join and send on each
// topic (each refusal beside its legitimate twin), and what the database
// broadcasts to whom when rows change.
import { test, describe, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { anon, closeAll, makeAdmin, must, refused, signIn, sleep, sql, subscribed, until } from './helpers.mjs';

// ann, bob and cat are trainers (ann and bob share a direct chat; all three a
// group and a room); eve is a stranger to all; lead and lead2 are leads,
// admin an admin.
let ann, bob, cat, eve, lead, lead2, admin;
let direct, group, room;

const join = (user, topic, config = {}) => (user.client ?? user).channel(topic, { config: { private: true, ...config } });

/** Joins `topic` as `user` and collects every broadcast it carries (without the id the service gives each). */
async function hear(user, topic) {
  const heard = [];
  const channel = join(user, topic).on('broadcast', { event: '*' }, (m) => {
    const { id: _, ...payload } = m.payload;
    heard.push({ event: m.event, ...payload });
  });
  await subscribed(channel);
  return { heard, channel };
}

after(closeAll);
// A client hands back the channel it already has for a topic: each test starts without any.
afterEach(async () => {
  for (const user of [ann, bob, cat, eve, lead, lead2, admin]) await user?.client.removeAllChannels();
});
before(async () => {
  [ann, bob, cat, eve, lead, lead2, admin] = await Promise.all([
    signIn('ann'), signIn('bob'), signIn('cat'), signIn('eve'),
    signIn('lead', { role: 'Leadership' }), signIn('lead2', { role: 'Leadership' }), signIn('admin'),
  ]);
  await makeAdmin(admin);
  must(await admin.client.from('chat_permissions').insert({ user_id: ann.id, can_start_direct: true, can_start_group: true }));
  must(await admin.client.from('task_permissions').insert({ user_id: lead.id, can_add_tasks: true }));
  direct = must(await ann.client.rpc('start_direct_chat', { other_email: bob.email }));
  group = must(await ann.client.rpc('start_group_chat', { group_title: 'Raters', member_emails: [bob.email, cat.email] }));
  room = must(await admin.client.from('conversations').insert({ kind: 'room', title: 'Open' }).select('id').single()).id;
  for (const u of [ann, bob, cat]) must(await u.client.rpc('join_room', { room_id: room }));
});

describe('who may join', () => {
  test('each topic admits its audience and refuses everyone else', async () => {
    const cases = [
      [`tallowin-messages:${ann.id}`, ['ann'], ['bob', 'admin', 'anon']],
      [`tallowin-messages:room:${room}`, ['ann', 'cat'], ['eve', 'admin']],
      [`conversation:${direct}`, ['bob', 'admin'], ['eve', 'cat']],
      [`conversation:${room}`, ['eve'], ['anon']],
      [`chat-reads:${group}`, ['cat'], ['eve', 'admin']],
      [`typing:${direct}`, ['ann'], ['cat', 'admin']],
      [`presence:${ann.id}`, ['eve'], ['anon']],
      ['profile-changes', ['cat'], ['anon']],
      ['room-changes', ['eve'], ['anon']],
      [`leaddesk-notifications-${lead.id}`, ['lead'], ['lead2', 'admin']],
      [`leaddesk-changes:${lead.id}`, ['lead'], ['lead2', 'ann']],
      [`leaddesk-changes:${ann.id}`, [], ['ann']],
      [`tallowin-messages:${ann.id}:extra`, [], ['ann']],
      [`tallowin-messages-${ann.id}`, [], ['ann']],
      [`tallowin-messages:room-${room}`, [], ['ann']],
      ['presence:people', [], ['ann']],
    ];
    const who = { ann, bob, cat, eve, lead, lead2, admin };
    for (const [topic, allowed, refusedTo] of cases) {
      for (const name of allowed) await subscribed(join(who[name], topic)).catch((e) => assert.fail(`${name} on ${topic}: ${e.message}`));
      for (const name of refusedTo) {
        const client = name === 'anon' ? anon() : who[name];
        await assert.rejects(subscribed(join(client, topic)), /Unauthorized/, `${name} on ${topic}`);
      }
    }
  });

  test('typing is sent by the database in the caller\'s own name, users track only their own presence, nobody writes on a topic', async () => {
    const bobTyping = await hear(bob, `typing:${direct}`);
    const annTyping = join(ann, `typing:${direct}`);
    await subscribed(annTyping);
    // A member's own broadcast could name anyone: it reaches nobody.
    await annTyping.send({ type: 'broadcast', event: 'typing', payload: { userId: cat.id, name: 'cat' } });
    refused(await eve.client.rpc('signal_typing', { cid: direct, typing: true }), /not in this conversation/);
    must(await ann.client.rpc('signal_typing', { cid: direct, typing: true }));
    must(await ann.client.rpc('signal_typing', { cid: direct, typing: false }));
    await until('the typing signals', 5000, () => bobTyping.heard.length === 2);
    await sleep(300);
    assert.deepEqual(bobTyping.heard, [
      { event: 'typing', userId: ann.id, name: 'ann' },
      { event: 'stopped', userId: ann.id },
    ]);

    const own = join(ann, `presence:${ann.id}`, { presence: { key: ann.id } }).on('presence', { event: 'sync' }, () => {});
    const watcher = join(eve, `presence:${ann.id}`).on('presence', { event: 'sync' }, () => {});
    for (const ch of [own, watcher]) await subscribed(ch);
    assert.equal(await own.track({ status: 'online' }), 'ok');
    await until('ann\'s presence', 5000, () => ann.id in watcher.presenceState());
    const impostor = join(eve, `presence:${bob.id}`, { presence: { key: bob.id } }).on('presence', { event: 'sync' }, () => {});
    await subscribed(impostor);
    assert.notEqual(await impostor.track({ status: 'online' }), 'ok');

    const mine = await hear(bob, `tallowin-messages:${bob.id}`);
    const forged = join(ann, `conversation:${direct}`);
    await subscribed(forged);
    await forged.send({ type: 'broadcast', event: 'UPDATE', payload: { forged: true } });
    const forgedOwn = mine.channel;
    await forgedOwn.send({ type: 'broadcast', event: 'INSERT', payload: { forged: true } });
    await sleep(300);
    assert.deepEqual(mine.heard, []);
  });
});

describe('leaving', () => {
  test('a member who leaves a room stops hearing its typing, and the members stop hearing her', async () => {
    const [{ id: talk }] = await sql(`insert into public.conversations (kind, title) values ('room', 'Talk') returning id`);
    for (const u of [ann, bob, cat]) must(await u.client.rpc('join_room', { room_id: talk }));
    const bobs = await hear(bob, `typing:${talk}`);
    const statuses = [];
    const cats = join(cat, `typing:${talk}`).on('broadcast', { event: 'typing' }, (m) => statuses.push(`heard ${m.payload.userId}`));
    cats.subscribe((status) => statuses.push(status));
    await until('cat joined', 5000, () => statuses.includes('SUBSCRIBED'));
    must(await cat.client.rpc('signal_typing', { cid: talk, typing: true }));
    await until('bob hears cat', 5000, () => bobs.heard.length === 1);

    must(await cat.client.rpc('leave_room', { room_id: talk }));
    await until('cat shut out of the topic', 15000, () => statuses.includes('CLOSED') || statuses.includes('CHANNEL_ERROR'));
    refused(await cat.client.rpc('signal_typing', { cid: talk, typing: true }), /not in this conversation/);
    // The twin: a member who stayed is still heard, by everyone but the leaver.
    must(await ann.client.rpc('signal_typing', { cid: talk, typing: true }));
    await until('bob hears ann', 5000, () => bobs.heard.length === 2);
    await sleep(300);
    assert.deepEqual(bobs.heard.map((h) => h.userId), [cat.id, ann.id]);
    assert.ok(!statuses.includes(`heard ${ann.id}`));
  });
});

describe('what the database sends', () => {
  test('a message reaches the topics of its conversation\'s members with its sender, and nobody else\'s', async () => {
    const [bobs, eves, cats] = await Promise.all([hear(bob, `tallowin-messages:${bob.id}`), hear(eve, `tallowin-messages:${eve.id}`), hear(cat, `tallowin-messages:${cat.id}`)]);
    const sent = must(await ann.client.from('messages').insert({ conversation_id: direct, sender_id: ann.id, body: 'hi bob' }).select('id').single());
    must(await ann.client.from('messages').insert({ conversation_id: room, sender_id: ann.id, body: 'hi room' }));
    await until('both messages', 5000, () => bobs.heard.length >= 2 && cats.heard.some((h) => h.record?.body === 'hi room'));
    const got = bobs.heard.find((h) => h.record?.id === sent.id);
    assert.equal(got.event, 'INSERT');
    assert.equal(got.record.body, 'hi bob');
    assert.equal(got.record.sender_name, 'ann');
    must(await ann.client.rpc('delete_own_message', { message_id: sent.id }));
    await until('the removal', 5000, () => bobs.heard.some((h) => h.event === 'UPDATE'));
    const removed = bobs.heard.find((h) => h.event === 'UPDATE');
    assert.equal(removed.record.deleted_at !== null && removed.record.body, null);
    await sleep(300);
    assert.deepEqual([eves.heard, cats.heard.filter((h) => h.record?.conversation_id === direct)], [[], []]);
  });

  test('a room of more than 200 members sends its messages once, to the room\'s topic', async () => {
    const [{ id: large }] = await sql(`insert into public.conversations (kind, title) values ('room', 'Everyone') returning id`);
    await sql(`with made as (insert into auth.users (email) select 'crowd' || i || '-' || gen_random_uuid() || '@example.com' from generate_series(1, 200) i returning id)
               insert into public.conversation_members (conversation_id, user_id) select $1, id from made`, [large]);
    must(await cat.client.rpc('join_room', { room_id: large }));
    const [own, roomTopic] = await Promise.all([hear(cat, `tallowin-messages:${cat.id}`), hear(cat, `tallowin-messages:room:${large}`)]);
    must(await ann.client.rpc('join_room', { room_id: large }));
    must(await ann.client.from('messages').insert({ conversation_id: large, sender_id: ann.id, body: 'hi everyone' }));
    await until('the room message', 5000, () => roomTopic.heard.length >= 1);
    await sleep(300);
    assert.deepEqual(roomTopic.heard.map((h) => h.record.body), ['hi everyone']);
    assert.deepEqual(own.heard.filter((h) => h.record), []);
  });

  test('a statement that changes many messages of a conversation sends one resync instead', async () => {
    const cats = await hear(cat, `tallowin-messages:${cat.id}`);
    await sql(`insert into public.messages (conversation_id, sender_id, body) select $1, $2, 'bulk ' || i from generate_series(1, 30) i`, [group, ann.id]);
    await until('the resync', 5000, () => cats.heard.length >= 1);
    await sleep(300);
    assert.deepEqual(cats.heard, [{ event: 'resync', conversation_id: group }]);
  });

  test('memberships, read marks and conversation changes go to their own topics', async () => {
    const eves = await hear(eve, `tallowin-messages:${eve.id}`);
    const reads = await hear(bob, `chat-reads:${group}`);
    const changes = await hear(cat, `conversation:${group}`);
    must(await eve.client.rpc('join_room', { room_id: room }));
    const upTo = new Date().toISOString();
    must(await ann.client.rpc('mark_conversation_read', { cid: group, read_up_to: upTo }));
    must(await admin.client.from('conversations').update({ muted: true }).eq('id', group));
    await until('all three', 5000, () => eves.heard.length && reads.heard.length && changes.heard.length);
    assert.deepEqual(eves.heard, [{ event: 'membership', conversation_id: room, operation: 'INSERT' }]);
    assert.equal(reads.heard[0].user_id, ann.id);
    assert.equal(new Date(reads.heard[0].last_read_at).getTime() <= Date.now(), true);
    assert.equal(changes.heard[0].record.muted, true);
    must(await admin.client.from('conversations').update({ muted: false }).eq('id', group));
  });

  test('rooms added, renamed and removed reach every signed-in user; other conversations and page edits do not', async () => {
    const eves = await hear(eve, 'room-changes');
    const added = must(await admin.client.from('conversations').insert({ kind: 'room', title: 'Topic 10' }).select('id').single());
    must(await admin.client.from('conversations').update({ page: 'Read me first.' }).eq('id', added.id));
    must(await ann.client.rpc('start_group_chat', { group_title: 'Not a room', member_emails: [bob.email] }));
    must(await admin.client.from('conversations').update({ title: 'Topic 11' }).eq('id', added.id));
    await sql('delete from public.conversations where id = $1', [added.id]);
    await until('the room\'s three changes', 5000, () => eves.heard.length >= 3);
    await sleep(300);
    assert.deepEqual(eves.heard.map((h) => [h.event, h.record?.title ?? null, h.old_record.id]), [
      ['INSERT', 'Topic 10', added.id],
      ['UPDATE', 'Topic 11', added.id],
      ['DELETE', null, added.id],
    ]);
  });

  test('profile changes reach every signed-in user', async () => {
    const eves = await hear(eve, 'profile-changes');
    must(await cat.client.from('profiles').update({ status: 'On a break' }).eq('id', cat.id));
    await until('the profile change', 5000, () => eves.heard.some((h) => h.record?.id === cat.id));
    assert.equal(eves.heard.find((h) => h.record?.id === cat.id).record.status, 'On a break');
  });

  test('desk rows go to those who may see them; a row that leaves someone\'s sight is a DELETE for them', async () => {
    const [leads, lead2s, admins] = await Promise.all([
      hear(lead, `leaddesk-changes:${lead.id}`), hear(lead2, `leaddesk-changes:${lead2.id}`), hear(admin, `leaddesk-changes:${admin.id}`),
    ]);
    const notices = await hear(lead2, `leaddesk-notifications-${lead2.id}`);
    const task = must(await lead.client.from('leaddesk_tasks').insert({ title: 'Only lead', assignee_ids: [lead.id] }).select('id').single());
    await until('the task', 5000, () => leads.heard.length && admins.heard.length);
    must(await lead.client.from('leaddesk_tasks').update({ assignee_ids: [lead2.id] }).eq('id', task.id));
    await until('the reassignment', 5000, () => lead2s.heard.length && notices.heard.length);
    await sleep(300);
    assert.deepEqual(leads.heard.map((h) => [h.event, h.table]), [['INSERT', 'leaddesk_tasks'], ['UPDATE', 'leaddesk_tasks']]);
    assert.deepEqual(lead2s.heard.map((h) => h.event), ['UPDATE']);
    assert.equal(notices.heard[0].record.kind, 'task_assigned');

    // Once neither assignee nor creator, lead no longer sees it: a DELETE.
    await sql(`update public.leaddesk_tasks set created_by = $1 where id = $2`, [lead2.id, task.id]);
    await until('the removal from sight', 5000, () => leads.heard.length >= 3);
    assert.deepEqual([leads.heard[2].event, leads.heard[2].old_record.id], ['DELETE', task.id]);
  });
});
