// Team chat through the stand-in with real user tokens: who may read and post
// where, the start-chat functions, read marks, blocking, reporting, removing
// and hiding messages, and account deletion.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { closeAll, anon, makeAdmin, must, refused, rls, rows, signIn, sleep, sql, subscribed, until } from './helpers.mjs';

// ann and bob are trainers with a direct chat; cat is a trainer in their
// group; lead is in Leadership; admin is an admin; eve is a stranger to all.
let ann, bob, cat, lead, admin, eve;
let direct, group;

const post = (user, conversation_id, body, extra = {}) =>
  user.client.from('messages').insert({ conversation_id, sender_id: user.id, body, ...extra }).select().single();

after(closeAll);
before(async () => {
  ann = await signIn('ann');
  bob = await signIn('bob');
  cat = await signIn('cat');
  lead = await signIn('lead', { role: 'Leadership' });
  admin = await signIn('admin');
  eve = await signIn('eve');
  await makeAdmin(admin);
  must(await admin.client.from('chat_permissions').insert({ user_id: ann.id, can_start_direct: true, can_start_group: true }));
  direct = must(await ann.client.rpc('start_direct_chat', { other_email: bob.email }));
  group = must(await ann.client.rpc('start_group_chat', { group_title: 'Raters', member_emails: [bob.email, cat.email] }));
});

describe('reading conversations', () => {
  test('members read their conversation, its members and messages; a stranger sees none of it', async () => {
    must(await post(ann, direct, 'hello bob'));
    must(await ann.client.rpc('mark_conversation_read', { cid: direct, read_up_to: new Date().toISOString() }));
    for (const [user, visible] of [[bob, true], [ann, true], [eve, false], [lead, false]]) {
      const convs = await rows(user.client.from('conversations').select('id').eq('id', direct));
      const members = await rows(user.client.from('conversation_members').select('user_id, last_read_at').eq('conversation_id', direct));
      const msgs = await rows(user.client.from('messages').select('body').eq('conversation_id', direct));
      assert.equal(convs.length, visible ? 1 : 0, `${user.name} conversations`);
      assert.equal(members.length, visible ? 2 : 0, `${user.name} read marks`);
      assert.equal(msgs.length > 0, visible, `${user.name} messages`);
    }
  });

  test('anonymous callers read nothing and call nothing', async () => {
    const a = anon();
    refused(await a.from('messages').select('id'), rls);
    refused(await a.from('profiles').select('id'), rls);
    refused(await a.rpc('start_direct_chat', { other_email: bob.email }));
    refused(await a.rpc('is_admin'));
  });
});

describe('posting messages', () => {
  test('only as oneself and only into a conversation one belongs to', async () => {
    refused(await post(ann, direct, 'pretending', { sender_id: bob.id }), rls);
    refused(await post(eve, direct, 'intruding'), rls);
    const own = must(await post(bob, direct, 'hi ann'));
    assert.equal(own.sender_id, bob.id);
  });

  test('the server sets the time and clears a removal mark sent by the client', async () => {
    const m = must(await post(ann, group, 'backdated', { created_at: '2001-01-01T00:00:00Z', deleted_at: '2001-01-01T00:00:00Z' }));
    assert.ok(Date.now() - Date.parse(m.created_at) < 60_000);
    assert.equal(m.deleted_at, null);
  });

  test('attachments must lie in their own conversation\'s folder', async () => {
    refused(await post(ann, group, 'see file', { attachment_path: `${direct}/x/a.txt`, attachment_name: 'a.txt' }));
    must(await post(ann, group, 'see file', { attachment_path: `${group}/x/a.txt`, attachment_name: 'a.txt' }));
  });

  test('nobody posts into a muted group until an admin unmutes it; members cannot mute', async () => {
    assert.deepEqual(await rows(ann.client.from('conversations').update({ muted: true }).eq('id', group).select()), []);
    must(await admin.client.from('conversations').update({ muted: true }).eq('id', group));
    refused(await post(cat, group, 'anyone?'), rls);
    must(await admin.client.from('conversations').update({ muted: false }).eq('id', group));
    must(await post(cat, group, 'back again'));
  });

  test('a block stops a direct chat both ways, and only there', async () => {
    must(await bob.client.from('blocks').insert({ blocker_id: bob.id, blocked_id: ann.id }));
    refused(await post(ann, direct, 'still there?'), rls);
    refused(await post(bob, direct, 'bye'), rls);
    assert.equal(must(await ann.client.rpc('direct_send_blocked', { cid: direct })), true);
    assert.equal(must(await bob.client.rpc('direct_send_blocked', { cid: direct })), false);
    // Outsiders cannot probe who blocked whom.
    assert.equal(must(await eve.client.rpc('direct_send_blocked', { cid: direct })), false);
    // Blocks are private to the blocker and written only as oneself.
    assert.deepEqual(await rows(ann.client.from('blocks').select('*')), []);
    refused(await eve.client.from('blocks').insert({ blocker_id: ann.id, blocked_id: eve.id }), rls);
    must(await post(ann, group, 'groups are unaffected'));
    must(await bob.client.from('blocks').delete().eq('blocked_id', ann.id));
    must(await post(ann, direct, 'thanks for unblocking'));
  });
});

describe('starting chats', () => {
  test('a direct chat needs permission (or Leadership) and is reused from either side', async () => {
    refused(await bob.client.rpc('start_direct_chat', { other_email: cat.email }), /admin's permission/);
    assert.equal(must(await ann.client.rpc('start_direct_chat', { other_email: ` ${bob.email.toUpperCase()} ` })), direct);
    must(await admin.client.from('chat_permissions').insert({ user_id: bob.id, can_start_direct: true }));
    assert.equal(must(await bob.client.rpc('start_direct_chat', { other_email: ann.email })), direct);
    const byLead = must(await lead.client.rpc('start_direct_chat', { other_email: eve.email }));
    assert.equal((await rows(eve.client.from('conversation_members').select('user_id').eq('conversation_id', byLead))).length, 2);
  });

  test('direct chat errors', async () => {
    for (const [email, message] of [
      [ann.email, /cannot start a chat with yourself/],
      ['nobody-here@example.com', /No account uses that email address/],
    ]) refused(await ann.client.rpc('start_direct_chat', { other_email: email }), message);
  });

  test('group limits: a name of 1 to 80 characters and up to 49 others, own address ignored', async () => {
    const extra = await sql(`insert into auth.users (email) select 'filler-' || g || '-' || $1 || '@example.com'
                             from generate_series(1, 50) g returning email`, [randomUUID().slice(0, 6)]);
    const emails = extra.map((r) => r.email);
    const cases = [
      ['', [bob.email], /name up to 80 characters/],
      ['x'.repeat(81), [bob.email], /name up to 80 characters/],
      ['Solo', [ann.email, ` ${ann.email.toUpperCase()}`], /at least one other person/],
      ['Crowd', emails, /up to 50 people/],
      ['Typo', [bob.email, 'typo-nobody@example.com'], /No account uses typo-nobody@example.com/],
    ];
    for (const [group_title, member_emails, message] of cases) {
      refused(await ann.client.rpc('start_group_chat', { group_title, member_emails }), message);
    }
    refused(await bob.client.rpc('start_group_chat', { group_title: 'Nope', member_emails: [cat.email] }), /admin's permission to start a group/);
    const full = must(await ann.client.rpc('start_group_chat', {
      group_title: ` ${'y'.repeat(80)} `, member_emails: [...emails.slice(0, 49), emails[0].toUpperCase(), ann.email],
    }));
    const members = await rows(ann.client.from('conversation_members').select('user_id').eq('conversation_id', full));
    assert.equal(members.length, 50);
    const conv = must(await ann.client.from('conversations').select('kind, title').eq('id', full).single());
    assert.deepEqual(conv, { kind: 'group', title: 'y'.repeat(80) });
  });

  test('leadership chats are only between leads, and reused', async () => {
    const lead2 = await signIn('lead2', { role: 'Leadership' });
    const id = must(await lead.client.rpc('start_leader_chat', { other: lead2.id }));
    assert.equal(must(await lead2.client.rpc('start_leader_chat', { other: lead.id })), id);
    refused(await lead.client.rpc('start_leader_chat', { other: lead.id }), /yourself/);
    refused(await lead.client.rpc('start_leader_chat', { other: ann.id }), /only between members of Leadership/);
    refused(await ann.client.rpc('start_leader_chat', { other: lead.id }), /only between members of Leadership/);
  });
});

describe('read marks', () => {
  test('mark_conversation_read moves only the caller\'s mark, only forward, never past now', async () => {
    const mark = async (user) => (await rows(user.client.from('conversation_members')
      .select('last_read_at').eq('conversation_id', group).eq('user_id', user.id)))[0].last_read_at;
    const t1 = '2026-01-01T10:00:00.000Z';
    must(await cat.client.rpc('mark_conversation_read', { cid: group, read_up_to: t1 }));
    assert.equal(Date.parse(await mark(cat)), Date.parse(t1));
    must(await cat.client.rpc('mark_conversation_read', { cid: group, read_up_to: '2025-01-01T00:00:00Z' }));
    assert.equal(Date.parse(await mark(cat)), Date.parse(t1));
    must(await cat.client.rpc('mark_conversation_read', { cid: group, read_up_to: '2999-01-01T00:00:00Z' }));
    assert.ok(Date.parse(await mark(cat)) <= Date.now() + 1000);
    const bobBefore = await mark(bob);
    must(await eve.client.rpc('mark_conversation_read', { cid: group, read_up_to: t1 }));
    assert.equal(await mark(bob), bobBefore);
    // Members cannot write their row directly.
    assert.deepEqual(await rows(cat.client.from('conversation_members').update({ last_read_at: null }).eq('user_id', cat.id).select()), []);
  });
});

describe('files of conversations', () => {
  const files = (user) => user.client.storage.from('chat-files');
  const upload = (user, path, text = 'x') => files(user).upload(path, new Blob([text], { type: 'text/plain' }));
  const attach = (user, conversation, path, body = 'see file') =>
    post(user, conversation, body, { attachment_path: path, attachment_name: path.split('/').pop() });
  /** Whether `user` can download the file, sign a link to it and find it in its folder. */
  const reads = async (user, path) => {
    const folder = path.split('/').slice(0, -1).join('/');
    const listed = must(await files(user).list(folder)).map((o) => o.name);
    const access = [!(await files(user).download(path)).error, !(await files(user).createSignedUrl(path, 60)).error,
      listed.includes(path.split('/').pop())];
    assert.ok(access.every((a) => a === access[0]), `${user.name} reads ${path} only partly: ${access}`);
    return access[0];
  };

  test('members read a file once its uploader\'s message carries it; others neither download nor sign links', async () => {
    const path = `${direct}/${randomUUID()}/notes.txt`;
    must(await upload(ann, path, 'secret'));
    refused(await upload(eve, `${direct}/${randomUUID()}/x.txt`));
    refused(await upload(eve, 'not-a-uuid/x.txt'));
    // Before the message is sent only the uploader sees the file.
    assert.equal(await reads(ann, path), true);
    assert.equal(await reads(bob, path), false);
    must(await attach(ann, direct, path));
    assert.equal(await must(await files(bob).download(path)).text(), 'secret');
    assert.equal(await reads(bob, path), true);
    assert.equal(await reads(eve, path), false);
  });

  test('a file removed for everyone is closed to the others at once, also when a copy of its path lingers', async () => {
    const path = `${group}/${randomUUID()}/plan.txt`;
    must(await upload(ann, path, 'plan'));
    const msg = must(await attach(ann, group, path));
    // bob posts a message naming ann's file: it opens nothing by itself.
    must(await attach(bob, group, path, 'same file'));
    assert.equal(await reads(cat, path), true);
    must(await ann.client.rpc('delete_own_message', { message_id: msg.id }));
    assert.equal(await reads(cat, path), false);
    assert.equal(await reads(bob, path), false);
    // The uploader still reaches it, to remove it.
    assert.equal(await reads(ann, path), true);
    assert.equal(must(await files(ann).remove([path])).length, 1);
  });

  test('uploads follow the sending rule: none into a muted group or a blocked direct chat', async () => {
    const into = (conversation) => `${conversation}/${randomUUID()}/a.txt`;
    must(await admin.client.from('conversations').update({ muted: true }).eq('id', group));
    refused(await upload(cat, into(group)), rls);
    must(await admin.client.from('conversations').update({ muted: false }).eq('id', group));
    must(await upload(cat, into(group)));

    must(await bob.client.from('blocks').insert({ blocker_id: bob.id, blocked_id: ann.id }));
    refused(await upload(ann, into(direct)), rls);
    refused(await upload(bob, into(direct)), rls);
    must(await bob.client.from('blocks').delete().eq('blocked_id', ann.id));
    must(await upload(ann, into(direct)));
  });
});

describe('realtime', () => {
  test('typing is heard by members only and sent in their own name; a public join of the same topic meets nobody', async () => {
    const typing = (c, config = { private: true }) => c.channel(`typing:${direct}`, { config });
    const heard = { bob: [], outsiders: [] };
    const bobCh = typing(bob.client).on('broadcast', { event: 'typing' }, (m) => heard.bob.push(m.payload.userId));
    for (const ch of [bobCh]) await subscribed(ch);
    const refusedJoin = typing(eve.client);
    await assert.rejects(subscribed(refusedJoin), /Unauthorized/);
    await eve.client.removeChannel(refusedJoin);
    await assert.rejects(subscribed(typing(anon())), /Unauthorized/);
    // Without authorisation a client can only reach the public topic of that
    // name, which no member is in: it neither hears them nor fakes typing.
    const outsiders = [anon(), eve.client].map((c) => typing(c, {})
      .on('broadcast', { event: 'typing' }, (m) => heard.outsiders.push(m.payload.userId)));
    for (const ch of outsiders) await subscribed(ch);
    for (const ch of outsiders) await ch.send({ type: 'broadcast', event: 'typing', payload: { userId: bob.id, name: 'fake' } });
    must(await ann.client.rpc('signal_typing', { cid: direct, typing: true }));
    await until('the typing signal', 5000, () => heard.bob.includes(ann.id));
    await sleep(300);
    assert.deepEqual(heard.bob, [ann.id]);
    assert.ok(!heard.outsiders.includes(ann.id));
    for (const c of [bobCh, ...outsiders]) await c.unsubscribe();
  });
});

describe('reports', () => {
  test('members report others\' messages; the reporter alone (and admins) read it, and it keeps the text', async () => {
    const msg = must(await post(bob, group, 'rude words'));
    const cases = [
      [ann, { target: msg.id, report_reason: 'bogus', report_note: '' }, /Choose a reason/],
      [ann, { target: msg.id, report_reason: 'spam', report_note: ` ${'n'.repeat(1001)} ` }, /under 1000 characters/],
      [bob, { target: msg.id, report_reason: 'spam', report_note: '' }, /your own message/],
      [eve, { target: msg.id, report_reason: 'spam', report_note: '' }, /not in any of your chats/],
    ];
    for (const [user, args, message] of cases) refused(await user.client.rpc('report_message', args), message);
    const id = must(await ann.client.rpc('report_message', { target: msg.id, report_reason: 'harassment', report_note: ` ${'n'.repeat(1000)} ` }));
    const mine = await rows(ann.client.from('reports').select('id, reason, note, message_body, reporter_id').eq('id', id));
    assert.deepEqual(mine, [{ id, reason: 'harassment', note: 'n'.repeat(1000), message_body: 'rude words', reporter_id: ann.id }]);
    assert.deepEqual(await rows(bob.client.from('reports').select('id')), []);
    assert.deepEqual(await rows(eve.client.from('reports').select('id')), []);
    assert.equal((await rows(admin.client.from('reports').select('id').eq('id', id))).length, 1);
    refused(await ann.client.from('reports').insert({ reason: 'spam', reporter_id: ann.id }), rls);

    // The sender removes the message for everyone; the report keeps its copy.
    must(await bob.client.rpc('delete_own_message', { message_id: msg.id }));
    assert.equal((await rows(ann.client.from('reports').select('message_body').eq('id', id)))[0].message_body, 'rude words');
  });
});

describe('removing and hiding messages', () => {
  test('delete_own_message empties the sender\'s message for everyone and returns its file', async () => {
    const path = `${group}/${randomUUID()}/pic.png`;
    must(await ann.client.storage.from('chat-files').upload(path, new Blob(['png'], { type: 'image/png' })));
    const msg = must(await post(ann, group, 'with a picture', { attachment_path: path, attachment_name: 'pic.png', attachment_mime: 'image/png', attachment_size: 3 }));
    refused(await bob.client.rpc('delete_own_message', { message_id: msg.id }), /only delete your own/);
    const objects = must(await ann.client.rpc('delete_own_message', { message_id: msg.id }));
    assert.deepEqual(objects, [{ bucket: 'chat-files', path }]);
    const seen = must(await bob.client.from('messages').select('body, attachment_path, attachment_name, deleted_at').eq('id', msg.id).single());
    assert.equal(seen.body, null);
    assert.equal(seen.attachment_path, null);
    assert.equal(seen.attachment_name, null);
    assert.ok(seen.deleted_at);
    // Only the uploader removes the file itself.
    assert.deepEqual(must(await bob.client.storage.from('chat-files').remove([path])), []);
    assert.equal(must(await ann.client.storage.from('chat-files').remove([path])).length, 1);
    // Nobody edits or deletes message rows directly.
    assert.deepEqual(await rows(bob.client.from('messages').update({ body: 'edited' }).eq('conversation_id', group).select()), []);
    assert.deepEqual(await rows(ann.client.from('messages').delete().eq('conversation_id', group).select()), []);
  });

  test('hide_messages hides only the caller\'s view, only messages of that conversation', async () => {
    const a = must(await post(bob, group, 'hide me'));
    const b = must(await post(bob, group, 'keep me'));
    const elsewhere = must(await post(ann, direct, 'not in the group'));
    must(await cat.client.rpc('hide_messages', { cid: group, message_ids: [a.id, a.id, elsewhere.id] }));
    const hidden = await rows(cat.client.from('hidden_messages').select('conversation_id, message_id'));
    assert.deepEqual(hidden, [{ conversation_id: group, message_id: a.id }]);
    assert.deepEqual(await rows(bob.client.from('hidden_messages').select('message_id')), []);
    refused(await eve.client.rpc('hide_messages', { cid: group, message_ids: [b.id] }), /not in this chat/);
    // The same rules hold for direct writes.
    refused(await cat.client.from('hidden_messages').insert({ user_id: cat.id, conversation_id: group, message_id: elsewhere.id }), rls);
    refused(await cat.client.from('hidden_messages').insert({ user_id: bob.id, conversation_id: group, message_id: b.id }), rls);
  });

  test('clear_conversation sets the caller\'s own clear time only', async () => {
    const before = Date.now();
    must(await cat.client.rpc('clear_conversation', { cid: group }));
    const marks = await rows(cat.client.from('conversation_members').select('user_id, cleared_at').eq('conversation_id', group));
    for (const m of marks) {
      if (m.user_id === cat.id) assert.ok(Date.parse(m.cleared_at) >= before - 1000);
      else assert.equal(m.cleared_at, null);
    }
    refused(await eve.client.rpc('clear_conversation', { cid: group }), /not in this chat/);
  });
});

describe('the chat list', () => {
  test('conversation_previews gives each conversation\'s newest message as the caller sees it', async () => {
    const previews = async (user) => new Map(must(await user.client.rpc('conversation_previews')).map((r) => [r.conversation_id, r.body]));
    must(await post(bob, direct, 'older'));
    const newer = must(await post(bob, direct, 'newer'));
    assert.equal((await previews(ann)).get(direct), 'newer');
    must(await ann.client.rpc('hide_messages', { cid: direct, message_ids: [newer.id] }));
    assert.equal((await previews(ann)).get(direct), 'older');
    assert.equal((await previews(bob)).get(direct), 'newer');
    must(await ann.client.rpc('clear_conversation', { cid: direct }));
    assert.equal((await previews(ann)).has(direct), false);
    assert.deepEqual([...(await previews(eve)).keys()], []);
    refused(await anon().rpc('conversation_previews'));
  });

  test('a blocked person\'s newest message is not the blocker\'s preview; the blocker\'s own still is', async () => {
    const previews = async (user) => new Map(must(await user.client.rpc('conversation_previews')).map((r) => [r.conversation_id, r.body]));
    must(await post(ann, group, 'from ann'));
    must(await post(cat, group, 'from cat'));
    must(await ann.client.from('blocks').insert({ blocker_id: ann.id, blocked_id: cat.id }));
    assert.equal((await previews(ann)).get(group), 'from ann');
    assert.equal((await previews(bob)).get(group), 'from cat');
    must(await ann.client.from('blocks').delete().eq('blocker_id', ann.id).eq('blocked_id', cat.id));
    assert.equal((await previews(ann)).get(group), 'from cat');
  });
});

describe('deleting one\'s account', () => {
  test('removes login, profile and message contents; keeps reports and the chat; returns the storage objects', async () => {
    const dan = await signIn('dan');
    must(await lead.client.rpc('start_direct_chat', { other_email: dan.email }));
    const chat = must(await lead.client.rpc('start_direct_chat', { other_email: dan.email }));
    const avatar = `${dan.id}/avatar.jpg`;
    must(await dan.client.storage.from('avatars').upload(avatar, new Blob(['jpg'], { type: 'image/jpeg' })));
    const file = `${chat}/${randomUUID()}/report.pdf`;
    must(await dan.client.storage.from('chat-files').upload(file, new Blob(['pdf'])));
    const said = must(await post(dan, chat, 'my last words', { attachment_path: file, attachment_name: 'report.pdf' }));
    const toReport = must(await post(lead, chat, 'something odd'));
    const report = must(await dan.client.rpc('report_message', { target: toReport.id, report_reason: 'other', report_note: 'odd' }));

    assert.equal(await must(await lead.client.storage.from('chat-files').download(file)).text(), 'pdf');

    const objects = must(await dan.client.rpc('delete_own_account'));
    assert.deepEqual(objects, [{ bucket: 'avatars', path: avatar }, { bucket: 'chat-files', path: file }]);
    // The file is closed to the chat at once, before (or without) its removal.
    assert.ok((await lead.client.storage.from('chat-files').download(file)).error);
    // The ended session's token removes exactly the returned objects, as a
    // hosted project's still valid token would, and does nothing else.
    refused(await dan.client.from('messages').select('id'), /session/);
    assert.ok((await dan.client.storage.from('chat-files').download(file)).error);
    assert.equal(must(await dan.client.storage.from('avatars').remove([avatar])).length, 1);
    assert.equal(must(await dan.client.storage.from('chat-files').remove([file])).length, 1);

    assert.deepEqual(await sql('select id from auth.users where id = $1', [dan.id]), []);
    assert.deepEqual(await rows(lead.client.from('profiles').select('id').eq('id', dan.id)), []);
    const left = must(await lead.client.from('messages').select('sender_id, body, attachment_path, deleted_at').eq('id', said.id).single());
    assert.equal(left.sender_id, null);
    assert.equal(left.body, null);
    assert.equal(left.attachment_path, null);
    assert.ok(left.deleted_at);
    const members = await rows(lead.client.from('conversation_members').select('user_id').eq('conversation_id', chat));
    assert.deepEqual(members.map((m) => m.user_id), [lead.id]);
    const kept = await sql('select reporter_id, message_body from public.reports where id = $1', [report]);
    assert.deepEqual(kept, [{ reporter_id: null, message_body: 'something odd' }]);
  });
});
