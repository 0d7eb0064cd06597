-- A larger team for looking at screens and for benchmarks (serve --seed
-- --seed-team): 200 people across the roles, who all sign in by code as
-- team001@example.com … team200@example.com; 300 conversations of
-- team001's (180 direct chats, 100 groups, 20 rooms) and 20,000 messages,
-- some with attachment records, spread over the last 60 days. The group
-- "Long thread" holds 600 of them. Runs once per data folder, after demo.sql.

insert into auth.users (email, email_confirmed_at)
select format('team%s@example.com', lpad(i::text, 3, '0')), now()
  from generate_series(1, 200) i
on conflict (email) do nothing;

with names as (
  select u.id, i,
         (array['Ada','Bo','Cai','Dara','Eli','Fay','Gus','Hana','Ivo','Juno','Kai','Lena','Milo','Nia','Otto','Pia','Quin','Rosa','Sami','Tess'])[1 + (i - 1) % 20] as first,
         (array['Hale','Iversen','Kowal','Lund','Moreau','Novak','Okafor','Petrov','Quist','Ramos'])[1 + (i - 1) / 20] as last
    from generate_series(1, 200) i
    join auth.users u on u.email = format('team%s@example.com', lpad(i::text, 3, '0'))
)
insert into public.profiles (id, display_name, role, status, skills, languages)
select id, first || ' ' || last,
       (array['Leadership','AI trainer','Reviewer','Engineer','Designer','Operations'])[1 + i % 6],
       (array['Labelling images','Reviewing the queue','On a break','Writing guidelines',''])[1 + i % 5],
       array['Annotation','QA'], array['English']
  from names
on conflict (id) do update set display_name = excluded.display_name, role = excluded.role, status = excluded.status;

insert into public.chat_permissions (user_id, can_start_direct, can_start_group)
select id, true, true from auth.users where email like 'team%@example.com'
on conflict (user_id) do nothing;

create temporary table team_people on commit drop as
select u.id, i from generate_series(1, 200) i
  join auth.users u on u.email = format('team%s@example.com', lpad(i::text, 3, '0'));

-- 180 direct chats of team001 with team002 … team181.
create temporary table team_conversations (id uuid primary key, kind text, n int) on commit drop;
with me as (select id from team_people where i = 1),
     made as (
       insert into public.conversations (kind, direct_key, created_by)
       select 'direct', least(me.id::text, p.id::text) || ':' || greatest(me.id::text, p.id::text), me.id
         from team_people p, me where p.i between 2 and 181
       on conflict (direct_key) do nothing
       returning id)
insert into team_conversations select id, 'direct', row_number() over () from made;
insert into public.conversation_members (conversation_id, user_id)
select c.id, m.user_id
  from team_conversations c
  cross join lateral (select split_part(x.direct_key, ':', 1)::uuid as a, split_part(x.direct_key, ':', 2)::uuid as b
                        from public.conversations x where x.id = c.id) k
  cross join lateral (values (k.a), (k.b)) as m(user_id)
on conflict do nothing;

-- 100 groups of team001 with up to 12 others; the first is the long thread.
with made as (
  insert into public.conversations (kind, title, created_by)
  select 'group', case when g = 1 then 'Long thread' else format('Batch %s review', g) end, (select id from team_people where i = 1)
    from generate_series(1, 100) g
  returning id, title)
insert into team_conversations
select id, 'group', case when title = 'Long thread' then 1 else 1 + row_number() over () end from made;
insert into public.conversation_members (conversation_id, user_id)
select c.id, p.id from team_conversations c
  join team_people p on p.i = 1 or (p.i - c.n) % 17 = 0 and p.i <= 2 + (c.n % 12) * 16
 where c.kind = 'group'
on conflict do nothing;

-- 20 rooms team001 has joined, with a handful of members each.
with made as (
  insert into public.conversations (kind, title, description, created_by)
  select 'room', format('Topic %s', r), format('Questions and answers about topic %s', r), (select id from team_people where i = 1)
    from generate_series(1, 20) r
  returning id)
insert into team_conversations select id, 'room', row_number() over () from made;
insert into public.conversation_members (conversation_id, user_id)
select c.id, p.id from team_conversations c join team_people p on p.i = 1 or p.i % 20 = c.n % 20
 where c.kind = 'room'
on conflict do nothing;

-- 20,000 messages: 600 in the long thread, the rest spread over the others,
-- each from a member of its conversation, oldest first over 60 days.
with targets as (
  select c.id, c.kind, c.n, case when c.kind = 'group' and c.n = 1 then 600 else 0 end as fixed
    from team_conversations c),
     slots as (
  select t.id, s from targets t cross join lateral generate_series(1, 600) s where t.fixed = 600
  union all
  select (select id from targets where fixed = 0 order by n, id offset (m % 299) limit 1), m
    from generate_series(1, 19400) m),
     authored as (
  select s.id as conversation_id, s.s,
         (select cm.user_id from public.conversation_members cm where cm.conversation_id = s.id
           order by cm.user_id offset (s.s % greatest(1, (select count(*) from public.conversation_members x where x.conversation_id = s.id))) limit 1) as sender
    from slots s)
insert into public.messages (conversation_id, sender_id, body, created_at, attachment_path, attachment_name, attachment_mime, attachment_size)
select a.conversation_id, a.sender,
       (array['Morning! Picking up batch ' || a.s || ' now.',
              'Can someone double-check the labels on item ' || a.s || '?',
              'Done with my part, moving on to the next queue.',
              'The guideline says to skip blurry frames, right?',
              'Thanks, that helps a lot.',
              'Uploading the notes from today''s review.'])[1 + a.s % 6],
       now() - interval '60 days' + (a.s || ' minutes')::interval * (case when a.s <= 600 then 100 else 4 end),
       case when a.s % 97 = 0 then a.conversation_id || '/' || gen_random_uuid() || '/notes-' || a.s || '.pdf' end,
       case when a.s % 97 = 0 then 'notes-' || a.s || '.pdf' end,
       case when a.s % 97 = 0 then 'application/pdf' end,
       case when a.s % 97 = 0 then 20000 + a.s end
  from authored a
 where a.sender is not null;
