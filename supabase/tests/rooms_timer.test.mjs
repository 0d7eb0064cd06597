// Rooms (open listing and page, members-only chat and links, joining, leaving,
// submissions) and the work timer (own rows only, per-day sums in a zone).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { closeAll, makeAdmin, must, refused, rls, rows, signIn } from './helpers.mjs';

let ann, eve, admin;
let room, plainRoom;

before(async () => {
  ann = await signIn('ann');
  eve = await signIn('eve');
  admin = await signIn('admin');
  await makeAdmin(admin);
  const form = { title: 'Hand in', fields: [{ id: 'link', label: 'Link', type: 'text', required: true, format: 'url' }] };
  room = must(await admin.client.from('conversations')
    .insert({ kind: 'room', title: 'Earn', description: 'Rewards', slug: `earn-${Date.now()}`, page: '# Hello', form })
    .select('id').single()).id;
  plainRoom = must(await admin.client.from('conversations').insert({ kind: 'room', title: 'Chat only' }).select('id').single()).id;
  must(await admin.client.from('room_resources').insert({ conversation_id: room, title: 'Guide', url: 'https://example.com/guide' }));
  must(await ann.client.rpc('join_room', { room_id: room }));
  must(await ann.client.from('messages').insert({ conversation_id: room, sender_id: ann.id, body: 'welcome' }));
});
after(closeAll);

describe('rooms', () => {
  test('everyone signed in reads the listing and page; chat and links only members', async () => {
    const listed = await rows(eve.client.from('conversations').select('id, title, description, slug, page, page_updated_at, form').eq('kind', 'room'));
    const earn = listed.find((r) => r.id === room);
    assert.equal(earn.page, '# Hello');
    assert.equal(earn.form.title, 'Hand in');
    assert.ok(earn.page_updated_at);
    assert.deepEqual(await rows(eve.client.from('messages').select('id').eq('conversation_id', room)), []);
    assert.deepEqual(await rows(eve.client.from('room_resources').select('id').eq('conversation_id', room)), []);
    refused(await eve.client.from('messages').insert({ conversation_id: room, sender_id: eve.id, body: 'hi' }), rls);
    assert.equal((await rows(ann.client.from('room_resources').select('title').eq('conversation_id', room))).length, 1);
  });

  test('joining opens the chat and links, leaving closes them again', async () => {
    must(await eve.client.rpc('join_room', { room_id: room }));
    must(await eve.client.rpc('join_room', { room_id: room }));
    assert.equal((await rows(eve.client.from('messages').select('body').eq('conversation_id', room)))[0].body, 'welcome');
    must(await eve.client.from('messages').insert({ conversation_id: room, sender_id: eve.id, body: 'hello all' }));
    must(await eve.client.rpc('leave_room', { room_id: room }));
    assert.deepEqual(await rows(eve.client.from('messages').select('id').eq('conversation_id', room)), []);
  });

  test('join and leave work on rooms only; only admins create rooms', async () => {
    must(await admin.client.from('chat_permissions').insert({ user_id: ann.id, can_start_direct: true }));
    const direct = must(await ann.client.rpc('start_direct_chat', { other_email: admin.email }));
    refused(await eve.client.rpc('join_room', { room_id: direct }), /no such room/);
    must(await ann.client.rpc('leave_room', { room_id: direct }));
    assert.equal((await rows(ann.client.from('conversation_members').select('user_id').eq('conversation_id', direct))).length, 2);
    refused(await eve.client.from('conversations').insert({ kind: 'room', title: 'Mine' }), rls);
    refused(await eve.client.from('conversations').insert({ kind: 'group', title: 'Sneaky' }), rls);
    refused(await eve.client.from('room_resources').insert({ conversation_id: room, title: 'spam', url: 'https://spam.example' }), rls);
  });

  test('admins edit rooms and mute chats, but never turn a chat into a room or change what it is', async () => {
    const group = must(await admin.client.rpc('start_group_chat', { group_title: 'Private talk', member_emails: [ann.email] }));
    const direct = must(await admin.client.rpc('start_direct_chat', { other_email: ann.email }));
    const edit = (id, fields) => admin.client.from('conversations').update(fields).eq('id', id);
    for (const [id, fields] of [
      [direct, { kind: 'room' }],
      [group, { kind: 'room' }],
      [direct, { direct_key: null }],
      [group, { created_by: ann.id }],
      [group, { title: 'Renamed by an admin' }],
      [group, { page: '# Now public' }],
    ]) refused(await edit(id, fields), /cannot change|can only be muted/);
    refused(await eve.client.rpc('join_room', { room_id: group }), /no such room/);
    // The twins: muting any chat, and editing a room's own fields.
    must(await edit(group, { muted: true }));
    must(await edit(group, { muted: false }));
    must(await edit(plainRoom, { title: 'Chat only', description: 'Talk', page: '# Talk', form: null, slug: `talk-${Date.now()}` }));
    refused(await edit(plainRoom, { kind: 'group' }), /cannot change/);
  });

  test('members submit to rooms with a form as themselves; submissions are private', async () => {
    const answers = { link: 'https://example.com/work' };
    refused(await eve.client.from('room_submissions').insert({ conversation_id: room, user_id: eve.id, answers }), rls);
    refused(await ann.client.from('room_submissions').insert({ conversation_id: room, user_id: eve.id, answers }), rls);
    must(await ann.client.rpc('join_room', { room_id: plainRoom }));
    refused(await ann.client.from('room_submissions').insert({ conversation_id: plainRoom, user_id: ann.id, answers }), rls);
    const sent = must(await ann.client.from('room_submissions').insert({ conversation_id: room, user_id: ann.id, answers })
      .select('id, answers, created_at').single());
    assert.deepEqual(sent.answers, answers);
    must(await eve.client.rpc('join_room', { room_id: room }));
    assert.deepEqual(await rows(eve.client.from('room_submissions').select('id')), []);
    assert.equal((await rows(admin.client.from('room_submissions').select('id').eq('id', sent.id))).length, 1);
  });
});

describe('room forms checked by the server', () => {
  const form = {
    title: 'Hand in',
    fields: [
      { id: 'wallet', label: 'Wallet', type: 'text', required: true, format: 'evm-address' },
      { id: 'link', label: 'Link', type: 'text', format: 'url' },
      { id: 'count', label: 'Count', type: 'number', min: 1, max: 10 },
      { id: 'kind', label: 'Kind', type: 'select', options: ['labels', 'ratings'] },
      { id: 'note', label: 'Note', type: 'textarea', maxLength: 20 },
    ],
  };
  const wallet = `0x${'ab'.repeat(20)}`;
  let formRoom;
  before(async () => {
    formRoom = must(await admin.client.from('conversations').insert({ kind: 'room', title: 'Payouts', form }).select('id').single()).id;
    must(await ann.client.rpc('join_room', { room_id: formRoom }));
  });
  const submit = (answers, extra = {}) =>
    ann.client.from('room_submissions').insert({ conversation_id: formRoom, user_id: ann.id, answers, ...extra }).select('answers, created_at').single();

  test('answers that the form refuses are refused by the server too, with the form\'s sentences', async () => {
    const cases = [
      [{ wallet: `0x${'a'.repeat(39)}` }, /Wallet must be a wallet address: 0x followed by 40 hex characters\./],
      [{ link: 'https://example.com' }, /Wallet is required\./],
      [{ wallet, link: 'javascript:alert(1)' }, /Link must be a link starting with http:\/\/ or https:\/\/\./],
      [{ wallet, count: '0' }, /Count must be 1 or more\./],
      [{ wallet, count: '1e' }, /Count must be a number\./],
      [{ wallet, count: '11' }, /Count must be 10 or less\./],
      [{ wallet, kind: 'essays' }, /Choose one of the options for Kind\./],
      [{ wallet, extra: 'x' }, /no field "extra"/],
      [{ wallet, note: 42 }, /Note must be text\./],
      [{ wallet, note: 'x'.repeat(21) }, /Note must be 20 characters or fewer\./],
      [{ wallet, link: `https://example.com/${'x'.repeat(1_000_000)}` }, /Link must be 10000 characters or fewer\./],
    ];
    for (const [answers, sentence] of cases) refused(await submit(answers), sentence);
    // The twin: every field as the form wants it, then the same again refused.
    const answers = { wallet, link: 'https://example.com/work', count: '3', kind: 'labels', note: 'done' };
    must(await submit(answers));
    refused(await submit(answers), /already submitted this/);
    must(await submit({ ...answers, count: '4' }));
  });

  test('a submission\'s time is the server\'s', async () => {
    const stored = must(await submit({ wallet, count: '7' }, { created_at: '2031-01-01T00:00:00Z' }));
    assert.ok(Math.abs(Date.parse(stored.created_at) - Date.now()) < 60_000);
  });
});

describe('work timer', () => {
  test('settings and segments belong to their user alone', async () => {
    must(await ann.client.from('timer_settings').upsert({ user_id: ann.id, enabled: true, updated_at: new Date().toISOString() }, { onConflict: 'user_id' }));
    const seg = must(await ann.client.from('timer_segments')
      .insert({ user_id: ann.id, status: 'awake', started_at: '2026-05-01T08:00:00Z', ended_at: '2026-05-01T09:00:00Z' }).select('id').single());
    assert.deepEqual(await rows(eve.client.from('timer_segments').select('id')), []);
    assert.deepEqual(await rows(eve.client.from('timer_settings').select('user_id')), []);
    refused(await eve.client.from('timer_segments').insert({ user_id: ann.id, status: 'idle', started_at: '2026-05-01T08:00:00Z', ended_at: '2026-05-01T08:01:00Z' }), rls);
    assert.deepEqual(await rows(eve.client.from('timer_segments').update({ ended_at: '2026-05-01T10:00:00Z' }).eq('id', seg.id).select()), []);
    refused(await eve.client.from('timer_settings').insert({ user_id: ann.id, enabled: false }), rls);
    // The owner extends the segment as the recorder does.
    must(await ann.client.from('timer_segments').update({ ended_at: '2026-05-01T09:30:00Z' }).eq('id', seg.id));
  });

  test('a segment ends at most a minute from now and lasts at most a day; the days summed are bounded', async () => {
    const segment = (started_at, ended_at) => ann.client.from('timer_segments').insert({ user_id: ann.id, status: 'awake', started_at, ended_at }).select('id').single();
    const soon = new Date(Date.now() + 10 * 60_000).toISOString();
    refused(await segment(new Date().toISOString(), soon), /cannot end in the future/);
    refused(await segment('2026-05-02T00:00:00Z', '2026-05-03T00:00:01Z'), /at most a day/);
    refused(await segment('1900-01-01T00:00:00Z', '2099-01-01T00:00:00Z'));
    const ok = must(await segment('2026-05-02T00:00:00Z', '2026-05-03T00:00:00Z'));
    refused(await ann.client.from('timer_segments').update({ ended_at: soon }).eq('id', ok.id), /cannot end in the future/);
    // A segment from long ago is kept, but the sums reach back ten years at most.
    must(await segment('1990-03-01T08:00:00Z', '1990-03-01T09:00:00Z'));
    const days = must(await ann.client.rpc('timer_daily', { from_day: null, zone: 'UTC' })).map((r) => r.day);
    assert.ok(days.includes('2026-05-02') && !days.some((d) => d < '2017-01-01'));
  });

  test('timer_daily sums per local day, with 23- and 25-hour days at clock changes', async () => {
    const lea = await signIn('lea');
    const segments = [
      // Berlin, 29 March 2026: clocks go forward, the day has 23 hours.
      ['awake', '2026-03-28T23:00:00Z', '2026-03-29T22:00:00Z'],
      // Berlin, 25 October 2026: clocks go back, the day has 25 hours (two
      // segments: one lasts a day at most).
      ['awake', '2026-10-24T22:00:00Z', '2026-10-25T10:00:00Z'],
      ['awake', '2026-10-25T10:00:00Z', '2026-10-25T23:00:00Z'],
      // 23:30 to 00:30 local: half an hour on each day.
      ['idle', '2026-10-26T22:30:00Z', '2026-10-26T23:30:00Z'],
      ['awake', '2026-10-27T08:00:00Z', '2026-10-27T08:00:00Z'],
    ];
    must(await lea.client.from('timer_segments').insert(segments.map(([status, started_at, ended_at]) => ({ user_id: lea.id, status, started_at, ended_at }))));
    // Another user's time never counts.
    must(await eve.client.from('timer_segments').insert({ user_id: eve.id, status: 'awake', started_at: '2026-10-26T10:00:00Z', ended_at: '2026-10-26T11:00:00Z' }));

    const daily = async (from_day, zone) => must(await lea.client.rpc('timer_daily', { from_day, zone }))
      .map((r) => [r.day, Number(r.awake_seconds), Number(r.idle_seconds)]);
    assert.deepEqual(await daily(null, 'Europe/Berlin'), [
      ['2026-03-29', 23 * 3600, 0],
      ['2026-10-25', 25 * 3600, 0],
      ['2026-10-26', 0, 1800],
      ['2026-10-27', 0, 1800],
    ]);
    assert.deepEqual(await daily('2026-10-26', 'Europe/Berlin'), [['2026-10-26', 0, 1800], ['2026-10-27', 0, 1800]]);
    assert.deepEqual(await daily('2026-10-26', 'UTC'), [['2026-10-26', 0, 3600]]);
    refused(await lea.client.rpc('timer_daily', { from_day: null, zone: 'Mars/Olympus' }));
  });
});
