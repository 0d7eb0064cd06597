// The lead desk through the stand-in: who sees and edits tasks, notes and
// events, sign-off and its status rule, the notification triggers, files of
// events, read marks and change signals (their live topics are in topics.test.mjs).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { closeAll, makeAdmin, must, refused, rls, rows, signIn } from './helpers.mjs';

// editor is a lead allowed to add tasks; lead2 and lead3 are leads without
// that right; admin is an admin without the Leadership role; ann a trainer.
let editor, lead2, lead3, admin, ann;

// Read back as the interface does, also when the task is assigned only to others.
const newTask = (user, fields) => user.client.from('leaddesk_tasks').insert({ title: 'Task', ...fields }).select('id').single();
const notifications = async (user, filter) =>
  (await rows(user.client.from('leaddesk_notifications').select('kind, task_id, event_id, title, actor_id')))
    .filter((n) => (filter.task ? n.task_id === filter.task : n.event_id === filter.event));

before(async () => {
  editor = await signIn('editor', { role: 'Leadership' });
  lead2 = await signIn('lead2', { role: 'Leadership' });
  lead3 = await signIn('lead3', { role: 'Leadership' });
  admin = await signIn('admin');
  ann = await signIn('ann');
  await makeAdmin(admin);
  must(await admin.client.from('task_permissions').insert({ user_id: editor.id, can_add_tasks: true }));
});
after(closeAll);

describe('lead desk visibility', () => {
  test('trainers read and write no lead desk data', async () => {
    const task = must(await newTask(editor, {}));
    must(await editor.client.from('leaddesk_notes').insert({ title: 'Plan', body: 'secret' }));
    must(await editor.client.from('leaddesk_events').insert({ title: 'Standup', starts_at: '2026-12-20T09:00:00Z', ends_at: '2026-12-20T09:15:00Z' }));
    must(await admin.client.from('leaddesk_event_tags').insert({ name: 'Ops', color: 'red' }));
    for (const table of ['leaddesk_tasks', 'leaddesk_task_signoffs', 'leaddesk_notes', 'leaddesk_events',
      'leaddesk_event_files', 'leaddesk_event_tags', 'leaddesk_signals']) {
      assert.deepEqual(await rows(ann.client.from(table).select('*')), [], table);
    }
    refused(await newTask(ann, {}), rls);
    refused(await ann.client.from('leaddesk_notes').insert({ title: 'x' }), rls);
    refused(await ann.client.from('leaddesk_events').insert({ title: 'x' }), rls);
    assert.deepEqual(await rows(ann.client.from('leaddesk_tasks').update({ title: 'x' }).eq('id', task.id).select()), []);
    // Leads do see them.
    assert.ok((await rows(lead3.client.from('leaddesk_notes').select('title'))).some((n) => n.title === 'Plan'));
    assert.ok((await rows(lead3.client.from('leaddesk_event_tags').select('name'))).some((t) => t.name === 'Ops'));
  });

  test('a note\'s author and times are the server\'s, also when another lead edits it', async () => {
    const sent = must(await editor.client.from('leaddesk_notes')
      .insert({ title: 'Signed by someone else', created_by: lead2.id, created_at: '2020-01-01T00:00:00Z', updated_at: '2031-01-01T00:00:00Z' })
      .select('id, created_by, created_at, updated_at').single());
    assert.equal(sent.created_by, editor.id);
    for (const t of [sent.created_at, sent.updated_at]) assert.ok(Math.abs(Date.parse(t) - Date.now()) < 60_000);
    const edited = must(await lead2.client.from('leaddesk_notes')
      .update({ body: 'edited', created_by: lead2.id, created_at: '2020-01-01T00:00:00Z', updated_at: '2020-01-01T00:00:00Z' })
      .eq('id', sent.id).select('created_by, created_at, updated_at').single());
    assert.deepEqual([edited.created_by, edited.created_at], [editor.id, sent.created_at]);
    assert.ok(Date.parse(edited.updated_at) >= Date.parse(sent.updated_at));
  });

  test('a task assigned only to another lead is hidden from other non-admin leads, not from its creator', async () => {
    const task = must(await newTask(editor, { assignee_ids: [lead2.id] }));
    const unassigned = must(await newTask(editor, {}));
    const sees = async (user, id) => (await rows(user.client.from('leaddesk_tasks').select('id').eq('id', id))).length === 1;
    assert.equal(await sees(lead2, task.id), true);
    assert.equal(await sees(admin, task.id), true);
    assert.equal(await sees(lead3, task.id), false);
    assert.equal(await sees(editor, task.id), true);
    assert.equal(await sees(lead3, unassigned.id), true);
    // The creator may edit and delete it as any visible task.
    must(await editor.client.from('leaddesk_tasks').update({ title: 'Renamed' }).eq('id', task.id).select('id').single());
    must(await editor.client.from('leaddesk_tasks').delete().eq('id', task.id).select('id').single());
  });
});

describe('editing tasks', () => {
  test('only admins and leads with the permission create and edit; assignees write their notes', async () => {
    refused(await newTask(lead2, {}), rls);
    const task = must(await newTask(editor, { assignee_ids: [lead2.id], created_by: lead3.id }));
    assert.equal((await rows(admin.client.from('leaddesk_tasks').select('created_by').eq('id', task.id)))[0].created_by, editor.id);
    must(await newTask(admin, {}));
    refused(await lead2.client.from('leaddesk_tasks').update({ title: 'renamed' }).eq('id', task.id), /admin's permission to add or edit tasks/);
    must(await lead2.client.from('leaddesk_tasks').update({ assignee_notes: 'went fine', updated_at: new Date().toISOString() }).eq('id', task.id));
    const unassigned = must(await newTask(editor, {}));
    assert.deepEqual(await rows(lead3.client.from('leaddesk_tasks').update({ assignee_notes: 'not mine' }).eq('id', unassigned.id).select()), []);
    assert.deepEqual(await rows(lead3.client.from('leaddesk_tasks').delete().eq('id', unassigned.id).select()), []);
    const edited = must(await editor.client.from('leaddesk_tasks').update({ title: 'renamed', created_by: lead3.id }).eq('id', unassigned.id).select().single());
    assert.deepEqual([edited.title, edited.created_by], ['renamed', editor.id]);
    // Assignee notes are the assignees' (and admins'), even against task editors.
    refused(await editor.client.from('leaddesk_tasks').update({ assignee_notes: 'overwritten' }).eq('id', unassigned.id), /assignees and admins/);
    must(await admin.client.from('leaddesk_tasks').update({ assignee_notes: 'checked' }).eq('id', task.id));
  });
});

describe('sign-off', () => {
  test('assignees sign only for themselves; the status follows the rule', async () => {
    const task = must(await newTask(editor, { assignee_ids: [lead2.id, lead3.id] }));
    const sign = async (user, outcome) => must(await user.client.rpc('sign_task', { task: task.id, outcome }));
    const steps = [
      [lead2, null, 'todo'],     // nothing signed, nothing finished: stays
      [lead2, 'done', 'doing'],  // some done
      [lead3, 'done', 'done'],   // all done
      [lead3, null, 'doing'],    // taken back from a finished task
      [lead3, 'failed', 'failed'],
      [lead2, null, 'failed'],   // any failed
      [lead3, null, 'doing'],    // nobody signed, but it was finished
    ];
    for (const [user, outcome, status] of steps) assert.equal(await sign(user, outcome), status, `${user.name} ${outcome}`);

    refused(await editor.client.rpc('sign_task', { task: task.id, outcome: 'done' }), /Only the task's assignees/);
    refused(await lead2.client.rpc('sign_task', { task: task.id, outcome: 'great' }), /done or failed/);
    refused(await lead2.client.from('leaddesk_task_signoffs').insert({ task_id: task.id, user_id: lead3.id, result: 'done' }), rls);
    refused(await lead2.client.from('leaddesk_task_signoffs').insert({ task_id: task.id, user_id: lead2.id, result: 'done' }), rls);
    await sign(lead2, 'done');
    const signoffs = await rows(lead3.client.from('leaddesk_task_signoffs').select('user_id, result').eq('task_id', task.id));
    assert.deepEqual(signoffs, [{ user_id: lead2.id, result: 'done' }]);
  });
});

describe('notification triggers', () => {
  test('task_assigned goes to each newly added assignee, never to whoever assigned', async () => {
    const task = must(await newTask(editor, { title: 'Review batch', assignee_ids: [editor.id, lead2.id] }));
    assert.deepEqual(await notifications(lead2, { task: task.id }),
      [{ kind: 'task_assigned', task_id: task.id, event_id: null, title: 'Review batch', actor_id: editor.id }]);
    assert.deepEqual(await notifications(editor, { task: task.id }), []);
    must(await editor.client.from('leaddesk_tasks').update({ assignee_ids: [editor.id, lead2.id, lead3.id] }).eq('id', task.id));
    assert.equal((await notifications(lead2, { task: task.id })).length, 1);
    assert.deepEqual((await notifications(lead3, { task: task.id })).map((n) => n.kind), ['task_assigned']);
  });

  test('task_done and task_failed go to the creator and the other assignees, not the signer', async () => {
    const task = must(await newTask(editor, { title: 'Audit', assignee_ids: [lead2.id, lead3.id] }));
    must(await lead2.client.rpc('sign_task', { task: task.id, outcome: 'done' }));
    must(await lead3.client.rpc('sign_task', { task: task.id, outcome: 'failed' }));
    const kinds = async (user) => (await notifications(user, { task: task.id })).map((n) => `${n.kind}:${n.actor_id}`).sort();
    assert.deepEqual(await kinds(editor), [`task_done:${lead2.id}`, `task_failed:${lead3.id}`]);
    assert.deepEqual(await kinds(lead2), [`task_assigned:${editor.id}`, `task_failed:${lead3.id}`]);
    assert.deepEqual(await kinds(lead3), [`task_assigned:${editor.id}`, `task_done:${lead2.id}`]);
  });

  test('event_added goes to each newly added participant; notifications are the recipient\'s alone', async () => {
    const ev = must(await editor.client.from('leaddesk_events')
      .insert({ title: 'Sync', starts_at: '2026-12-21T10:00:00Z', ends_at: '2026-12-21T11:00:00Z', participant_ids: [editor.id, lead2.id] })
      .select('id').single());
    assert.deepEqual((await notifications(lead2, { event: ev.id })).map((n) => n.kind), ['event_added']);
    assert.deepEqual(await notifications(editor, { event: ev.id }), []);
    must(await lead2.client.from('leaddesk_events').update({ participant_ids: [editor.id, lead2.id, lead3.id] }).eq('id', ev.id));
    assert.deepEqual((await notifications(lead3, { event: ev.id })).map((n) => n.actor_id), [lead2.id]);
    assert.equal((await notifications(lead2, { event: ev.id })).length, 1);
    assert.deepEqual(await notifications(admin, { event: ev.id }), []);

    const [mine] = await rows(lead3.client.from('leaddesk_notifications').select('id').eq('event_id', ev.id));
    must(await lead3.client.from('leaddesk_notifications').update({ delivered_at: new Date().toISOString() }).eq('id', mine.id));
    refused(await lead3.client.from('leaddesk_notifications').update({ title: 'forged' }).eq('id', mine.id));
    refused(await lead3.client.from('leaddesk_notifications').insert({ user_id: lead2.id, kind: 'event_added', title: 'fake' }));
    assert.deepEqual(await rows(lead2.client.from('leaddesk_notifications').select('id').eq('id', mine.id)), []);
  });
});

describe('who the desk reaches', () => {
  test('only leads and admins are named on tasks and events, and only they are notified', async () => {
    refused(await newTask(editor, { title: 'Secret plan', assignee_ids: [lead2.id, ann.id] }), /only be assigned to leads and admins/);
    refused(await newTask(editor, { assignee_ids: [randomUUID()] }), /only be assigned to leads and admins/);
    const event = { title: 'Offsite', starts_at: '2026-12-24T10:00:00Z', ends_at: '2026-12-24T11:00:00Z' };
    refused(await editor.client.from('leaddesk_events').insert({ ...event, participant_ids: [ann.id] }), /Only leads and admins/);
    const ev = must(await editor.client.from('leaddesk_events').insert({ ...event, participant_ids: [lead2.id] }).select('id').single());
    refused(await editor.client.from('leaddesk_events').update({ participant_ids: [lead2.id, ann.id] }).eq('id', ev.id), /Only leads and admins/);
    // Admins without the Leadership role are on the desk too.
    const task = must(await newTask(editor, { title: 'Budget', assignee_ids: [lead2.id, admin.id] }));
    assert.deepEqual((await notifications(admin, { task: task.id })).map((n) => n.title), ['Budget']);
    assert.deepEqual(await rows(ann.client.from('leaddesk_notifications').select('title')), []);
  });

  test('someone who leaves Leadership keeps their places but hears nothing more, and is not added again', async () => {
    const lead4 = await signIn('lead4', { role: 'Leadership' });
    const task = must(await newTask(editor, { title: 'Hiring', assignee_ids: [lead2.id, lead4.id] }));
    must(await admin.client.from('profiles').update({ role: 'Reviewer' }).eq('id', lead4.id));
    must(await editor.client.from('leaddesk_tasks').update({ title: 'Hiring round 2', assignee_ids: [lead2.id, lead4.id] }).eq('id', task.id));
    must(await lead2.client.rpc('sign_task', { task: task.id, outcome: 'done' }));
    assert.deepEqual((await notifications(lead4, { task: task.id })).map((n) => n.kind), ['task_assigned']);
    assert.deepEqual((await notifications(editor, { task: task.id })).map((n) => n.kind), ['task_done']);
    refused(await newTask(editor, { assignee_ids: [lead4.id] }), /only be assigned to leads and admins/);
  });
});

describe('events and their files', () => {
  let secret;
  before(async () => {
    secret = must(await editor.client.from('leaddesk_events')
      .insert({ title: '1:1', visibility: 'participants', participant_ids: [lead2.id], starts_at: '2026-12-22T10:00:00Z', ends_at: '2026-12-22T10:30:00Z' })
      .select('id').single()).id;
  });

  test('participants-only events are seen by the creator, participants and admins', async () => {
    for (const [user, seen] of [[editor, true], [lead2, true], [admin, true], [lead3, false]]) {
      assert.equal((await rows(user.client.from('leaddesk_events').select('id').eq('id', secret))).length, seen ? 1 : 0, user.name);
    }
  });

  test('files follow the event: its viewers read them, its editors add them', async () => {
    const path = `${secret}/${randomUUID()}/agenda.txt`;
    must(await lead2.client.storage.from('leaddesk-files').upload(path, new Blob(['agenda'], { type: 'text/plain' })));
    must(await lead2.client.from('leaddesk_event_files').insert({ event_id: secret, path, name: 'agenda.txt', mime: 'text/plain', size: 6 }));
    refused(await lead2.client.from('leaddesk_event_files').insert({ event_id: secret, path: `${randomUUID()}/x/y.txt`, name: 'y.txt' }));
    assert.equal(await must(await editor.client.storage.from('leaddesk-files').download(path)).text(), 'agenda');
    for (const user of [lead3, ann]) {
      assert.ok((await user.client.storage.from('leaddesk-files').download(path)).error, user.name);
      assert.ok((await user.client.storage.from('leaddesk-files').createSignedUrl(path, 60)).error, user.name);
      assert.deepEqual(await rows(user.client.from('leaddesk_event_files').select('id').eq('event_id', secret)), [], user.name);
      refused(await user.client.storage.from('leaddesk-files').upload(`${secret}/${randomUUID()}/x.txt`, new Blob(['x'])));
    }
  });

  test('whoever deletes an event removes its files afterwards; nobody else reads them', async () => {
    const ev = must(await lead2.client.from('leaddesk_events')
      .insert({ title: 'Retro', visibility: 'participants', starts_at: '2026-12-23T10:00:00Z', ends_at: '2026-12-23T11:00:00Z' })
      .select('id').single()).id;
    const path = `${ev}/${randomUUID()}/notes.txt`;
    must(await lead2.client.storage.from('leaddesk-files').upload(path, new Blob(['notes'], { type: 'text/plain' })));
    must(await lead2.client.from('leaddesk_events').delete().eq('id', ev));
    assert.ok((await lead3.client.storage.from('leaddesk-files').download(path)).error);
    assert.deepEqual(must(await lead3.client.storage.from('leaddesk-files').remove([path])), []);
    assert.equal(must(await lead2.client.storage.from('leaddesk-files').remove([path])).length, 1);
  });

  test('only admins lock events or make them repeat; a locked event is edited by admins only', async () => {
    refused(await lead2.client.from('leaddesk_events').insert({ title: 'Daily', repeat: 'daily', start_time: '09:00', end_time: '09:15' }), /Only an admin/);
    refused(await lead2.client.from('leaddesk_events').update({ locked: true }).eq('id', secret), /Only an admin/);
    const daily = must(await admin.client.from('leaddesk_events')
      .insert({ title: 'Daily', repeat: 'daily', start_time: '09:00', end_time: '09:15', locked: true }).select('id, start_time').single());
    assert.equal(daily.start_time.slice(0, 5), '09:00');
    assert.deepEqual(await rows(lead2.client.from('leaddesk_events').update({ title: 'mine now' }).eq('id', daily.id).select()), []);
    assert.deepEqual(await rows(lead2.client.from('leaddesk_events').delete().eq('id', daily.id).select()), []);
    must(await admin.client.from('leaddesk_events').update({ title: 'Daily standup' }).eq('id', daily.id));
  });
});

describe('read marks and signals', () => {
  test('read marks are written and read only by their user', async () => {
    const task = must(await newTask(editor, { assignee_ids: [lead2.id] }));
    must(await lead2.client.from('leaddesk_task_reads').upsert({ user_id: lead2.id, task_id: task.id }, { onConflict: 'user_id,task_id', ignoreDuplicates: true }));
    must(await lead2.client.from('leaddesk_task_reads').upsert({ user_id: lead2.id, task_id: task.id }, { onConflict: 'user_id,task_id', ignoreDuplicates: true }));
    refused(await lead3.client.from('leaddesk_task_reads').insert({ user_id: lead2.id, task_id: task.id }), rls);
    assert.deepEqual(await rows(lead3.client.from('leaddesk_task_reads').select('task_id')), []);
    assert.equal((await rows(lead2.client.from('leaddesk_task_reads').select('task_id'))).length, 1);
  });

  test('deleting a task leaves a signal for leads', async () => {
    const task = must(await newTask(editor, {}));
    const since = async (id) => (await rows(lead3.client.from('leaddesk_signals').select('id, source, op').gt('id', id).order('id')));
    const [last] = await rows(lead3.client.from('leaddesk_signals').select('id').order('id', { ascending: false }).limit(1));
    must(await editor.client.from('leaddesk_tasks').delete().eq('id', task.id));
    assert.ok((await since(last.id)).some((s) => s.source === 'leaddesk_tasks' && s.op === 'delete'));
    refused(await lead3.client.from('leaddesk_signals').insert({ source: 'x', op: 'y' }));
  });
});
