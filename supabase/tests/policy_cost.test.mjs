// The policies that were rewritten to ask their helpers once per statement
// keep their meaning: for every actor, the rows row security lets through are
// exactly the rows the earlier, row-by-row form of each policy selects.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { asUser, closeAll, makeAdmin, signIn, sql } from './helpers.mjs';

// The select policies as they were written before, over the table aliased t.
const EARLIER = {
  conversations: `t.kind = 'room' or private.is_member(t.id) or public.is_admin()`,
  conversation_members: `t.user_id = auth.uid() or private.is_member(t.conversation_id)`,
  messages: `private.is_member(t.conversation_id)`,
  reports: `t.reporter_id = auth.uid() or public.is_admin()`,
  room_resources: `private.is_member(t.conversation_id) or public.is_admin()`,
  room_submissions: `t.user_id = auth.uid() or public.is_admin()`,
  chat_permissions: `t.user_id = auth.uid() or public.is_admin()`,
  sign_outs: `public.is_admin()`,
  task_permissions: `t.user_id = auth.uid() or public.is_admin()`,
  leaddesk_tasks: `private.has_desk_access() and (public.is_admin() or cardinality(t.assignee_ids) = 0
                   or auth.uid() = any (t.assignee_ids) or t.created_by = auth.uid())`,
  leaddesk_task_signoffs: `exists (select 1 from public.leaddesk_tasks x where x.id = t.task_id
                           and private.has_desk_access() and (public.is_admin() or cardinality(x.assignee_ids) = 0
                           or auth.uid() = any (x.assignee_ids) or x.created_by = auth.uid()))`,
  leaddesk_notes: `private.has_desk_access()`,
  leaddesk_event_tags: `private.has_desk_access()`,
  leaddesk_signals: `private.has_desk_access()`,
  leaddesk_events: `private.has_desk_access() and (t.visibility = 'leaders' or t.created_by = auth.uid()
                    or auth.uid() = any (t.participant_ids) or public.is_admin())`,
  leaddesk_event_files: `private.can_see_event(t.event_id)`,
};

let actors;

after(closeAll);
before(async () => {
  const [ann, bob, cat, lead, lead2, admin, eve] = await Promise.all([
    signIn('ann'), signIn('bob'), signIn('cat'), signIn('lead', { role: 'Leadership' }),
    signIn('lead2', { role: 'Leadership' }), signIn('admin'), signIn('eve'),
  ]);
  await makeAdmin(admin);
  actors = { ann, bob, cat, lead, lead2, admin, eve };
  // One of each kind of row, owned and shared in the ways the policies tell apart.
  await sql(`
    with direct as (insert into public.conversations (kind, direct_key) values ('direct', $1 || ':' || $2) returning id),
         grp as (insert into public.conversations (kind, title) values ('group', 'Raters') returning id),
         room as (insert into public.conversations (kind, title) values ('room', 'Open room') returning id),
         members as (
           insert into public.conversation_members (conversation_id, user_id)
           select (select id from direct), u from unnest(array[$1, $2]::uuid[]) u
           union all select (select id from grp), u from unnest(array[$1, $2, $3]::uuid[]) u
           union all select (select id from room), $1::uuid
           returning conversation_id),
         posted as (
           insert into public.messages (conversation_id, sender_id, body)
           select c, $1::uuid, 'hello' from (select id as c from direct union all select id from grp union all select id from room) cs
           returning id, conversation_id)
    select 1 from members, posted limit 1`, [ann.id, bob.id, cat.id]);
  await sql(`insert into public.reports (message_id, conversation_id, reporter_id, reported_user_id, reason)
             select m.id, m.conversation_id, $2::uuid, $1::uuid, 'spam' from public.messages m where m.sender_id = $1 limit 1`, [ann.id, bob.id]);
  await sql(`insert into public.room_resources (conversation_id, title, url)
             select id, 'Guide', 'https://example.com' from public.conversations where kind = 'room'`);
  await sql(`update public.conversations set form = '{"fields": []}' where kind = 'room'`);
  await sql(`insert into public.room_submissions (conversation_id, user_id, answers)
             select id, $1::uuid, '{}' from public.conversations where kind = 'room'`, [ann.id]);
  await sql(`insert into public.chat_permissions (user_id, can_start_direct, can_start_group) values ($1, true, false)`, [bob.id]);
  await sql(`insert into public.task_permissions (user_id, can_add_tasks) values ($1, true)`, [lead.id]);
  await sql(`insert into public.sign_outs (user_id) values ($1)`, [ann.id]).catch(() => undefined);
  await sql(`
    with tasks as (
      insert into public.leaddesk_tasks (title, assignee_ids, created_by) values
        ('for lead', array[$1]::uuid[], $2), ('unassigned', '{}', $2), ('lead2 own', array[$2]::uuid[], $2),
        ('made by lead for lead2', array[$2]::uuid[], $1)
      returning id, assignee_ids)
    insert into public.leaddesk_task_signoffs (task_id, user_id, result)
    select id, assignee_ids[1], 'done' from tasks where cardinality(assignee_ids) > 0`, [lead.id, lead2.id]);
  await sql(`
    with events as (
      insert into public.leaddesk_events (title, repeat, time_zone, starts_at, ends_at, visibility, participant_ids, created_by) values
        ('all leaders', 'none', 'UTC', now(), now() + interval '1 hour', 'leaders', '{}', $1),
        ('lead2 only', 'none', 'UTC', now(), now() + interval '1 hour', 'participants', array[$2]::uuid[], $2),
        ('by lead2 with lead', 'none', 'UTC', now(), now() + interval '1 hour', 'participants', array[$1]::uuid[], $2)
      returning id)
    insert into public.leaddesk_event_files (event_id, path, name) select id, id || '/x/file.txt', 'file.txt' from events`,
    [lead.id, lead2.id]);
  await sql(`insert into public.leaddesk_notes (title, body) values ('Plan', 'text')`);
  await sql(`insert into public.leaddesk_event_tags (name, color, position) values ('Review', 'green', 0)`);
});

/** Row texts of `table` for `user`: through row security, and as the owner under the earlier policy. */
async function bothWays(table, user) {
  const rowsOf = `select coalesce(array_agg(t::text order by t::text), '{}') as rows from public.${table} t`;
  return {
    now: (await asUser(user, rowsOf, { rls: true }))[0].rows,
    earlier: (await asUser(user, `${rowsOf} where ${EARLIER[table]}`, { rls: false }))[0].rows,
  };
}

test('every rewritten select policy lets the same rows through as before, for every kind of actor', async () => {
  for (const table of Object.keys(EARLIER)) {
    for (const [name, user] of Object.entries(actors)) {
      const { now, earlier } = await bothWays(table, user);
      assert.deepEqual(now, earlier, `${table} as ${name}`);
    }
  }
  // The fixture tells the rules apart: a lead sees some of the tasks and
  // events, not all, and a trainer some of the conversations.
  for (const table of ['leaddesk_tasks', 'leaddesk_events', 'leaddesk_event_files']) {
    const all = (await sql(`select count(*)::int as n from public.${table}`))[0].n;
    const seen = (await bothWays(table, actors.lead)).now.length;
    assert.ok(seen > 0 && seen < all, `the fixture hides some ${table} from a lead`);
  }
  const seen = (await bothWays('conversations', actors.cat)).now.length;
  assert.ok(seen > 0 && seen < (await sql(`select count(*)::int as n from public.conversations`))[0].n);
});
