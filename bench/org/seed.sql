-- An organisation at full size, for the query benchmark (bench/org/queries.mjs)
-- and for looking at screens with it: 5,000 people, 20,200 conversations,
-- 5,000,000 messages over the last two years, the lead desk of 150 leads and
-- a few admins, and two million timer segments.
--
-- Applied by the stand-in (`serve --seed --seed-sql bench/org/seed.sql`, in
-- one transaction after demo.sql) or by psql as the database owner
-- (`psql -1 -f bench/org/seed.sql`). Runs once, on a fresh database.
--
-- People who sign in by e-mail code like every other seeded user:
--   admin@org.example    an admin (Operations), in 150 conversations
--   lead@org.example     a lead, in 962 conversations (600 direct, 330 groups,
--                        32 rooms), the busiest room among them
--   trainer@org.example  an AI trainer, in exactly 30 conversations (12 direct,
--                        12 groups, 6 rooms); the direct chat with the lead
--                        holds 50,000 messages
-- Everyone else is <first>.<last><number>@org.example.
--
-- The conversation "General" (slug general) is the room of 4,000 members,
-- with 400,000 messages.
--
-- Every value comes from a hash of its row number, so two runs give the same
-- people, conversations and messages; times are relative to the moment of
-- seeding. Triggers are off while loading (session_replication_role =
-- replica): they would stamp times and fan every row out to the realtime
-- queue. What they would enforce is enforced here instead, and checked at the
-- end together with every foreign key: senders are members, direct chats have
-- their two people, assignees and participants have the desk, and so on.

set local session_replication_role = replica;
set local work_mem = '512MB';
set local maintenance_work_mem = '1GB';

-- Section - Helpers

-- A number in [0, 1) from a key: the seeded random of everything below.
create or replace function pg_temp.r(k bigint) returns float8
language sql immutable parallel safe as $$
  select (hashint8(k) & 2147483647)::float8 / 2147483648.0
$$;

create or replace function pg_temp.pick(items text[], k bigint) returns text
language sql immutable parallel safe as $$
  select items[1 + floor(pg_temp.r(k) * cardinality(items))::int]
$$;

-- The moment everything is relative to.
create or replace function pg_temp.t0() returns timestamptz
language sql stable as $$
  select date_trunc('minute', now())
$$;

-- People are numbered 1..5000: 1 is admin@, 2 lead@, 3 trainer@. Everyone
-- from 4 on is in the general pool (4,997 people) that conversations draw
-- their members from: pool index g (0..4996) is person g + 4. A stride that
-- shares no factor with 4,997 (19 × 263) walks the pool without repeating.
create or replace function pg_temp.pool(o bigint, j bigint, stride int) returns int
language sql immutable parallel safe as $$
  select 4 + ((o + j * stride) % 4997)::int
$$;

create or replace function pg_temp.stride(k bigint) returns int
language sql immutable parallel safe as $$
  select (array[1, 3, 7, 11, 13, 17, 23, 29, 31, 37, 41, 43])[1 + floor(pg_temp.r(k) * 12)::int]
$$;

-- Section - People

create temporary table org_people (
  n int primary key,
  id uuid not null,
  email text not null,
  display_name text not null,
  role text not null,
  lead boolean not null,
  admin boolean not null,
  created_at timestamptz not null
) on commit drop;

with firsts as (
  select array['Ada','Aiko','Alba','Amir','Anya','Arjun','Beatriz','Bilal','Carmen','Chen','Dara','Diego',
               'Elif','Emeka','Farah','Felix','Freya','Goran','Hana','Hugo','Ines','Ivan','Jamal','Jia',
               'Kaito','Kamala','Lars','Leila','Luca','Maya','Mateo','Mei','Nadia','Nikhil','Noor','Olga',
               'Omar','Priya','Rafael','Rania','Sara','Sanjay','Sofia','Tariq','Tomas','Uma','Valentina','Wei',
               'Yara','Yusuf','Zara','Zoltan','Ana','Bruno','Camille','Dmitri','Esther','Fatima','Gabriel','Helga'] as a),
     lasts as (
  select array['Abara','Andersen','Bakker','Banerjee','Castillo','Chen','Costa','Dubois','Eriksson','Fernandes',
               'Fischer','Garcia','Haddad','Hansen','Ibrahim','Ito','Jansen','Kaur','Kim','Kowalski','Larsen',
               'Lopez','Mahmoud','Martin','Mendes','Moreau','Nakamura','Nguyen','Novak','Okafor','Olsen','Ortiz',
               'Patel','Petrov','Quinn','Rahman','Reyes','Rossi','Sato','Schmidt','Silva','Singh','Suzuki',
               'Tanaka','Torres','Ueda','Varga','Vasquez','Wagner','Walsh','Weber','Xu','Yadav','Yilmaz',
               'Young','Zhang','Zielinski','Adeyemi','Berg','Dlamini'] as a),
     leads as (
  select 2 as n union all select 4
  union all (select n from generate_series(8, 5000) n order by pg_temp.r(n * 16 + 1), n limit 148)),
     named as (
  select n,
         pg_temp.pick((select a from firsts), n * 16 + 2) as first,
         pg_temp.pick((select a from lasts), n * 16 + 3) as last,
         n in (select n from leads) as lead,
         n in (1, 4, 5, 6, 7) as admin
    from generate_series(1, 5000) n)
insert into org_people (n, id, email, display_name, role, lead, admin, created_at)
select n, md5('org-person:' || n)::uuid,
       case n when 1 then 'admin@org.example' when 2 then 'lead@org.example' when 3 then 'trainer@org.example'
              else lower(first) || '.' || lower(last) || n || '@org.example' end,
       case n when 1 then 'Avery Stone' when 2 then 'Lena Marsh' when 3 then 'Theo Park' else first || ' ' || last end,
       case when lead then 'Leadership'
            when admin then 'Operations'
            when n = 3 then 'AI trainer'
            else (array['AI trainer','AI trainer','AI trainer','AI trainer','AI trainer','AI trainer',
                        'Reviewer','Reviewer','Engineer','Designer','Operations','QA'])[1 + floor(pg_temp.r(n * 16 + 4) * 12)::int] end,
       lead, admin,
       pg_temp.t0() - interval '760 days' + interval '700 days' * power(pg_temp.r(n * 16 + 5), 2)
  from named;

insert into auth.users (id, email, email_confirmed_at, raw_user_meta_data, created_at, updated_at, last_sign_in_at)
select id, email, created_at, jsonb_build_object('display_name', display_name), created_at, created_at,
       pg_temp.t0() - interval '30 days' * pg_temp.r(n * 16 + 6)
  from org_people;

insert into public.profiles (id, display_name, role, status, skills, languages, domains, created_at, updated_at)
select p.id, p.display_name, p.role,
       pg_temp.pick(array['Labelling images','Reviewing the queue','On a break','Writing guidelines','In a meeting',
                          'Out today','Back at 2','Focus time','Onboarding','Pairing on audio','','','',''], p.n * 16 + 7),
       array(select distinct pg_temp.pick(array['Annotation','QA','Audio','Video','Text','Python','SQL','Guidelines',
                                                'Image labelling','Translation','Research','Coaching'], p.n * 64 + k)
               from generate_series(1, (p.n % 5)) k),
       array(select distinct pg_temp.pick(array['English','Spanish','German','French','Hindi','Japanese','Arabic',
                                                'Portuguese','Turkish','Polish'], p.n * 64 + 20 + k)
               from generate_series(1, 1 + (p.n % 3)) k),
       array(select distinct pg_temp.pick(array['Medicine','Law','Finance','Retail','Sports','Travel','Science',
                                                'Education'], p.n * 64 + 40 + k)
               from generate_series(1, (p.n % 4)) k),
       p.created_at, p.created_at + interval '200 days' * pg_temp.r(p.n * 16 + 8)
  from org_people p;

insert into public.admins (user_id, created_at)
select id, created_at from org_people where admin;

-- Section - Conversations

-- Numbered 1..20200: direct chats 1..14000, groups 14001..20000 (group g is
-- 14000 + g), rooms 20001..20200 (room r is 20000 + r).
create temporary table org_conv (
  n int primary key,
  id uuid not null,
  kind text not null,
  created_by int not null,
  created_at timestamptz not null,
  member_count int,
  msg_count int,
  first_at timestamptz,
  last_at timestamptz,
  -- Rooms fill over time: member k of m joined k/m of the way through this.
  join_span interval not null default interval '0'
) on commit drop;

-- Members in the order they joined; idx 0 started the conversation.
create temporary table org_mem (
  cn int not null,
  idx int not null,
  person int not null,
  primary key (cn, idx)
) on commit drop;

-- Direct chats of the named people: 1 is the trainer's with the lead, 2 the
-- lead's with the admin, 3..13 the trainer's, 14..611 the lead's, 612..690
-- the admin's; each with people of the pool.
insert into org_mem (cn, idx, person)
select d.cn, m.idx, m.person
  from (select 1 as cn, 3 as a, 2 as b
        union all select 2, 2, 1
        union all select 3 + j, 3, pg_temp.pool(101, j, 37) from generate_series(0, 10) j
        union all select 14 + j, 2, pg_temp.pool(1000, j, 7) from generate_series(0, 597) j
        union all select 612 + j, 1, pg_temp.pool(2500, j, 13) from generate_series(0, 78) j) d
  cross join lateral (values (0, d.a), (1, d.b)) m(idx, person);

-- 13,310 more between people of the pool, some of whom talk to many.
create temporary table org_pairs on commit drop as
select k, a, b
  from (select distinct on (least(a, b), greatest(a, b)) k, a, b
          from (select k, 4 + floor(4997 * power(pg_temp.r(k * 8 + 1), 1.6))::int as a,
                       4 + floor(4997 * pg_temp.r(k * 8 + 2))::int as b
                  from generate_series(1, 20000) k) c
         where a <> b
         order by least(a, b), greatest(a, b), k) d
 order by k
 limit 13310;

insert into org_mem (cn, idx, person)
select 690 + p.pos, m.idx, m.person
  from (select row_number() over (order by k) as pos, a, b from org_pairs) p
  cross join lateral (values (0, p.a), (1, p.b)) m(idx, person);

-- Groups of 3 to 50, most of them small. The trainer is in groups 1..12, the
-- lead in 1..6 and 13..336, the admin in 7..9 and 337..383; named people
-- come first, then people of the pool. Groups 500..502 are the busy ones.
with g as (
  select g, 14000 + g as cn,
         case g when 500 then 35 when 501 then 24 when 502 then 12
                else 3 + floor(47 * power(pg_temp.r(g * 8 + 3), 4))::int end as size,
         array_remove(array[case when g <= 12 then 3 end,
                            case when g <= 6 or g between 13 and 336 then 2 end,
                            case when g between 7 and 9 or g between 337 and 383 then 1 end], null) as named
    from generate_series(1, 6000) g)
insert into org_mem (cn, idx, person)
select g.cn, s.idx - 1, s.person
  from g cross join lateral unnest(g.named) with ordinality s(person, idx)
union all
select g.cn, cardinality(g.named) + j, pg_temp.pool(floor(4997 * pg_temp.r(g.g * 8 + 4))::bigint, j, pg_temp.stride(g.g * 8 + 5))
  from g cross join lateral generate_series(0, g.size - cardinality(g.named) - 1) j;

-- Rooms: General (room 1) has 4,000 members, the others from 5 to about 400.
-- The trainer is in rooms 1..6, the lead in 1..3 and 7..35, the admin in 1,
-- 2 and 36..53.
with r as (
  select r, 20000 + r as cn,
         case when r = 1 then 4000 else 5 + floor(400 * power(pg_temp.r(r * 8 + 6), 3))::int end as size,
         array_remove(array[case when r <= 6 then 3 end,
                            case when r <= 3 or r between 7 and 35 then 2 end,
                            case when r <= 2 or r between 36 and 53 then 1 end], null) as named
    from generate_series(1, 200) r)
insert into org_mem (cn, idx, person)
select r.cn, s.idx - 1, s.person
  from r cross join lateral unnest(r.named) with ordinality s(person, idx)
union all
select r.cn, cardinality(r.named) + j, pg_temp.pool(floor(4997 * pg_temp.r(r.r * 8 + 7))::bigint, j, pg_temp.stride(r.r * 8 + 8))
  from r cross join lateral generate_series(0, r.size - cardinality(r.named) - 1) j;

insert into org_conv (n, id, kind, created_by, created_at, member_count)
select m.cn, md5('org-conversation:' || m.cn)::uuid,
       case when m.cn <= 14000 then 'direct' when m.cn <= 20000 then 'group' else 'room' end,
       case when m.cn > 20000 then 1 else min(m.person) filter (where m.idx = 0) end,
       -- The busy ones are as old as the organisation; the rest start any time.
       case when m.cn in (1, 700, 14013, 14500, 14501, 14502, 20001, 20002, 20004)
            then pg_temp.t0() - interval '730 days' + interval '10 days' * pg_temp.r(m.cn * 16 + 1)
            else pg_temp.t0() - interval '730 days' * pg_temp.r(m.cn * 16 + 2) - interval '1 hour' end,
       count(*)
  from org_mem m
 group by m.cn;

-- Section - Message counts and times

-- A few busy conversations hold 1,050,000 messages; the other 3,950,000 fall
-- off steeply by a random rank that favours larger conversations, each
-- conversation at least one: most hold a handful.
with busy (n, cnt) as (
  values (20001, 400000), (1, 50000), (20002, 120000), (20004, 60000), (14013, 50000),
         (14500, 150000), (14501, 100000), (14502, 80000), (700, 40000)),
     ranked as (
  select c.n, power(row_number() over (order by pg_temp.r(c.n * 16 + 3) / sqrt(c.member_count), c.n) + 300, -2.2) as w
    from org_conv c where c.n not in (select n from busy)),
     cum as (
  select n, w, sum(w) over (order by n) as upto, sum(w) over () as total from ranked),
     counts as (
  select n, (1 + floor((3950000 - 20191) * upto / total) - floor((3950000 - 20191) * (upto - w) / total))::int as cnt from cum
  union all select n, cnt from busy)
update org_conv c set msg_count = counts.cnt from counts where counts.n = c.n;

-- A third of the conversations (and every busy one) were active in the last
-- week; the others went quiet at some point after they started. Rooms fill
-- up over most of their life.
update org_conv c
   set first_at = c.created_at + interval '1 minute',
       last_at = greatest(c.created_at + interval '2 minutes',
                          case when c.n in (1, 700, 14013, 14500, 14501, 14502, 20001, 20002, 20004)
                               then pg_temp.t0() - interval '1 minute' - interval '20 minutes' * pg_temp.r(c.n * 16 + 4)
                               when pg_temp.r(c.n * 16 + 5) < 0.35
                               then pg_temp.t0() - interval '1 minute' - interval '7 days' * power(pg_temp.r(c.n * 16 + 6), 3)
                               else c.created_at + (pg_temp.t0() - c.created_at) * pg_temp.r(c.n * 16 + 7) end),
       join_span = case when c.kind = 'room' then (pg_temp.t0() - c.created_at) * 0.8 else interval '0' end;

insert into public.conversations (id, kind, title, description, muted, direct_key, created_by, created_at, slug, page, page_updated_at, form)
select c.id, c.kind,
       case c.kind
         when 'group' then pg_temp.pick(array['Batch','Queue','Audio','Vision','Guidelines','Onboarding','Night shift',
                                              'Review','Quality','Tooling','Spanish','Medical','Legal','Sprint'], c.n * 16 + 8)
                           || ' ' || pg_temp.pick(array['team','crew','review','sync','help','leads','pod','squad'], c.n * 16 + 9)
                           || ' ' || (c.n - 14000)
         when 'room' then case when c.n = 20001 then 'General'
                               else pg_temp.pick(array['Annotation','Audio','Image','Video','Text','Safety','Tools',
                                                       'Medicine','Law','Finance','Languages','Research'], c.n * 16 + 8)
                                    || ' ' || pg_temp.pick(array['questions','news','help','practice','reviews','guides'], c.n * 16 + 9)
                                    || ' ' || (c.n - 20000) end
       end,
       case when c.kind = 'room' then case when c.n = 20001 then 'Everyone in the organisation'
                                           else 'Questions and answers, room ' || (c.n - 20000) end end,
       c.kind = 'group' and pg_temp.r(c.n * 16 + 10) < 0.02,
       case when c.kind = 'direct' then (
         select least(a.id::text, b.id::text) || ':' || greatest(a.id::text, b.id::text)
           from org_mem ma join org_people a on a.n = ma.person, org_mem mb join org_people b on b.n = mb.person
          where ma.cn = c.n and ma.idx = 0 and mb.cn = c.n and mb.idx = 1) end,
       creator.id, c.created_at,
       case when c.kind = 'room' then case when c.n = 20001 then 'general' else 'room-' || (c.n - 20000) end end,
       case when c.kind = 'room' and (c.n = 20001 or pg_temp.r(c.n * 16 + 11) < 0.3)
            then E'# ' || (c.n - 20000) || E'\n\nRead the links, ask in the chat, and hand in your work with the form.' end,
       case when c.kind = 'room' and (c.n = 20001 or pg_temp.r(c.n * 16 + 11) < 0.3) then c.created_at + interval '1 hour' end,
       case when c.kind = 'room' and pg_temp.r(c.n * 16 + 12) < 0.2
            then '{"title":"Hand in a task","fields":[{"id":"link","label":"Link to your work","type":"text","required":true,"format":"url","maxLength":300}]}'::jsonb end
  from org_conv c join org_people creator on creator.n = c.created_by;

-- Members joined when the conversation started (room members over its first
-- eight tenths); most read up to the end, some are behind, a few never read.
-- About one in fifty cleared the conversation at some point.
insert into public.conversation_members (conversation_id, user_id, joined_at, last_read_at, cleared_at)
select c.id, p.id, j.joined_at,
       case when pg_temp.r(k * 8 + 1) < 0.06 then null
            when pg_temp.r(k * 8 + 2) < 0.8 then c.last_at
            else greatest(j.joined_at, c.first_at + (c.last_at - c.first_at) * pg_temp.r(k * 8 + 3)) end,
       case when (m.cn, m.person) in ((14002, 3), (20002, 2), (20, 2), (14020, 2))
              or m.person > 3 and pg_temp.r(k * 8 + 4) < 0.02
            then greatest(j.joined_at, c.first_at + (c.last_at - c.first_at) * (0.3 + 0.5 * pg_temp.r(k * 8 + 5))) end
  from org_mem m
  join org_conv c on c.n = m.cn
  join org_people p on p.n = m.person
  cross join lateral (select m.cn::bigint * 8192 + m.idx as k) key
  cross join lateral (select c.created_at + c.join_span * (m.idx::float8 / c.member_count) as joined_at) j;

-- Section - Messages

-- Secondary indexes are built once after the load instead of row by row.
create temporary table org_indexes on commit drop as
select i.indexrelid::regclass::text as name, pg_get_indexdef(i.indexrelid) as def
  from pg_index i
 where i.indrelid in ('public.messages'::regclass, 'public.timer_segments'::regclass)
   and not exists (select 1 from pg_constraint k where k.conindid = i.indexrelid);

do $$
declare
  x record;
begin
  for x in select name from org_indexes loop
    execute 'drop index ' || x.name;
  end loop;
end
$$;

-- Message i of conversation n has the key n * 1000003 + i, its id and every
-- value come from that key; times rise with i between the conversation's
-- first and last moment. The sender is a member who had joined by then,
-- earlier members more often. Written in time order, as they would arrive.
insert into public.messages (id, conversation_id, sender_id, body, created_at, attachment_path, attachment_name, attachment_mime, attachment_size, deleted_at)
select md5('org-message:' || m.key)::uuid, m.cid, m.sender,
       case when m.removed then null
            else pg_temp.pick(array[
              'Morning! Picking up the next batch now.', 'Can someone double-check the labels on this one?',
              'Done with my part, moving on to the next queue.', 'The guideline says to skip blurry frames, right?',
              'Thanks, that helps a lot.', 'Uploading the notes from today''s review.', 'Is the tool slow for anyone else?',
              'I think this one is an edge case, flagging it.', 'Lunch, back in 30.', 'Agreed, let''s go with that.',
              'Could you have a look when you have a minute?', 'New guidelines are in the room page.',
              'Which queue should I take after this?', 'Great work on the audio set, everyone.', 'On it.',
              'I''ll write it up and share it here.', 'Reminder: review meeting at 3.', 'Yes', 'No worries!',
              'That was a tricky one, thanks for the second opinion.', 'Sorry, I missed that. Reading now.',
              'The spec changed yesterday: bounding boxes now include the shadow.', 'Sounds good to me.',
              'Who has the Spanish batch today?', 'Pushing my fixes for the flagged items.', ':)',
              'Let me know if you need another pair of hands.', 'Heading out, see you tomorrow.',
              'Can we move our sync to Thursday?', 'Found a duplicate in the set, removing it.'], m.key * 8 + 2)
                 || case when pg_temp.r(m.key * 8 + 3) < 0.15 then ' (item ' || (m.key % 9973) || ')' else '' end
       end,
       m.at,
       case when m.attached and not m.removed
            then m.cid || '/' || md5('org-file:' || m.key)::uuid || '/' || m.file_name end,
       case when m.attached and not m.removed then m.file_name end,
       case when m.attached and not m.removed
            then (array['application/pdf','image/png','image/jpeg','text/csv','audio/mpeg','application/zip'])[m.file_kind] end,
       case when m.attached and not m.removed then 2000 + floor(4000000 * pg_temp.r(m.key * 8 + 6))::bigint end,
       case when m.removed then least(pg_temp.t0(), m.at + interval '1 day' * pg_temp.r(m.key * 8 + 7)) end
  from (select t.key, c.id as cid, s.id as sender, t.at,
               pg_temp.r(t.key * 8 + 4) < 0.003 as removed,
               pg_temp.r(t.key * 8 + 5) < 0.012 as attached,
               1 + (t.key % 6)::int as file_kind,
               (array['notes-','frame-','scan-','export-','clip-','batch-'])[1 + (t.key % 6)::int] || (t.key % 1000)
                 || (array['.pdf','.png','.jpg','.csv','.mp3','.zip'])[1 + (t.key % 6)::int] as file_name
          from org_conv c
          cross join lateral generate_series(1, c.msg_count) i
          cross join lateral (
            select c.n::bigint * 1000003 + i as key,
                   c.first_at + (c.last_at - c.first_at) * ((i - 1 + pg_temp.r((c.n::bigint * 1000003 + i) * 8)) / c.msg_count) as at) t
          join org_mem mm
            on mm.cn = c.n
           and mm.idx = least(c.member_count - 1, floor(
                 case when c.kind = 'room'
                      then least(c.member_count, 1 + floor(c.member_count * extract(epoch from t.at - c.created_at) / extract(epoch from c.join_span)))
                      else c.member_count end
                 * power(pg_temp.r(t.key * 8 + 1), case when c.kind = 'direct' then 1 else 1.3 end))::int)
          join org_people s on s.n = mm.person
         order by t.at) m;

-- A removal stamps the message as changed, where messages record changes.
do $$
begin
  if exists (select 1 from information_schema.columns
              where table_schema = 'public' and table_name = 'messages' and column_name = 'changed_at') then
    execute 'update public.messages set changed_at = deleted_at where deleted_at is not null';
  end if;
end
$$;

-- Hidden messages: about one in 250 messages is hidden by one of its
-- conversation's members; the trainer hid some of the newest in the busy
-- direct chat, the lead some of the newest in General.
with picks as (
  select c.n as cn, 1 + floor(c.msg_count * pg_temp.r(c.n::bigint * 4096 + h))::int as i,
         floor(c.member_count * pg_temp.r(c.n::bigint * 4096 + 2048 + h))::int as idx
    from org_conv c, generate_series(1, least(2000, ceil(c.msg_count * 0.004)::int)) h
  union all
  select 1, 50000 - floor(200 * pg_temp.r(h * 4 + 1))::int, 0 from generate_series(1, 30) h
  union all
  select 20001, 400000 - floor(1000 * pg_temp.r(h * 4 + 2))::int, 1 from generate_series(1, 40) h)
insert into public.hidden_messages (user_id, conversation_id, message_id, created_at)
select p.id, c.id, md5('org-message:' || (c.n::bigint * 1000003 + k.i))::uuid,
       least(pg_temp.t0(), c.first_at + (c.last_at - c.first_at) * ((k.i - 1 + pg_temp.r((c.n::bigint * 1000003 + k.i) * 8)) / c.msg_count)
                           + interval '1 hour')
  from picks k
  join org_conv c on c.n = k.cn
  join org_mem m on m.cn = k.cn and m.idx = k.idx
  join org_people p on p.n = m.person
on conflict do nothing;

-- Blocks: a few hundred between people of the pool; the trainer blocked a
-- member of one of their groups and an active member of General, the lead
-- three active members of General and the most active member of their busy
-- group.
insert into public.blocks (blocker_id, blocked_id, created_at)
select a.id, b.id, pg_temp.t0() - interval '300 days' * pg_temp.r(x.k * 4 + 3)
  from (select k, 4 + floor(4997 * pg_temp.r(k * 4 + 1))::int as a, 4 + floor(4997 * pg_temp.r(k * 4 + 2))::int as b
          from generate_series(1, 300) k
        union all
        select 1000 + row_number() over (order by n.blocker, n.cn, n.idx), n.blocker, m.person
          from (values (3, 14001, 3), (3, 20001, 10), (2, 20001, 5), (2, 20001, 7), (2, 20001, 20), (2, 14013, 1)) n(blocker, cn, idx)
          join org_mem m on m.cn = n.cn and m.idx = n.idx) x
  join org_people a on a.n = x.a
  join org_people b on b.n = x.b
 where x.a <> x.b
on conflict do nothing;

-- Who may start chats: most people directs, some groups (everyone who
-- started a group).
insert into public.chat_permissions (user_id, can_start_direct, can_start_group, updated_at)
select p.id, p.lead or p.admin or pg_temp.r(p.n * 16 + 9) < 0.7,
       p.lead or p.admin or pg_temp.r(p.n * 16 + 10) < 0.15
         or exists (select 1 from org_mem m where m.person = p.n and m.idx = 0 and m.cn between 14001 and 20000),
       p.created_at
  from org_people p;

-- Section - Lead desk

-- The 154 people with the desk (150 leads and the admins who are not leads),
-- numbered 0..153; strides that share no factor with 154 walk it without
-- repeating.
create temporary table org_desk (k int primary key, n int not null, id uuid not null, admin boolean not null, editor boolean not null) on commit drop;
insert into org_desk
select row_number() over (order by n) - 1, n, id, admin, admin or n = 2 or pg_temp.r(n * 16 + 11) < 0.6
  from org_people where lead or admin;

insert into public.task_permissions (user_id, can_add_tasks, updated_at)
select d.id, d.editor, p.created_at
  from org_desk d join org_people p on p.n = d.n
 where not d.admin;

-- The same as arrays: all of them, the admins, and those who may add tasks.
create temporary table org_desk_ids on commit drop as
select array_agg(id order by k) as ids,
       array_agg(id order by k) filter (where admin) as admins,
       array_agg(id order by k) filter (where editor) as editors
  from org_desk;

-- Tasks over two years: the old ones are finished (a few were left open),
-- the recent ones are in every state. 0 to 3 assignees, all with the desk.
create temporary table org_tasks on commit drop as
select t, md5('org-task:' || t)::uuid as id, created_at, status,
       case when status in ('done', 'failed')
            then least(pg_temp.t0() - interval '1 minute', created_at + interval '20 days' * pg_temp.r(t * 16 + 3) + interval '1 hour')
            when status = 'doing' then least(pg_temp.t0() - interval '1 minute', created_at + interval '3 days' * pg_temp.r(t * 16 + 3))
            else created_at end as updated_at,
       array(select d.ids[1 + (floor(154 * pg_temp.r(t * 16 + 4))::int
                               + j * (array[1, 3, 5, 9, 13, 15, 17, 19])[1 + floor(8 * pg_temp.r(t * 16 + 5))::int]) % 154]
               from generate_series(0, assignees - 1) j) as assignee_ids,
       d.editors[1 + floor(pg_temp.r(t * 16 + 6) * cardinality(d.editors))::int] as created_by
  from (select t, created_at, assignees,
               case when created_at > pg_temp.t0() - interval '45 days'
                    then (array['todo','todo','todo','todo','doing','doing','doing','done','done','failed'])[1 + floor(10 * pg_temp.r(t * 16 + 2))::int]
                    else (array['done','done','done','done','done','done','done','done','done','done','done','done','done',
                                'done','done','done','failed','failed','todo','doing'])[1 + floor(20 * pg_temp.r(t * 16 + 2))::int] end as status
          from (select t, pg_temp.t0() - interval '730 days' * pg_temp.r(t * 16 + 1) as created_at,
                       (array[0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3])[1 + floor(20 * pg_temp.r(t * 16 + 7))::int] as assignees
                  from generate_series(1, 50000) t) a) b,
       org_desk_ids d;

insert into public.leaddesk_tasks (id, title, notes, assignee_notes, status, priority, assignee_ids, due_date, time_zone, created_by, created_at, updated_at)
select id,
       pg_temp.pick(array['Review','Prepare','Check','Update','Plan','Write up','Audit','Hire for','Onboard','Fix'], t * 16 + 8)
         || ' ' || pg_temp.pick(array['the audio queue','batch quality','guidelines','the Spanish team','night shift cover',
                                      'tool access','the medical set','training plan','weekly report','reviewer scores'], t * 16 + 9),
       case when pg_temp.r(t * 16 + 10) < 0.5 then 'Details in the lead notes; ask if anything is unclear.' else '' end,
       case when cardinality(assignee_ids) > 0 and pg_temp.r(t * 16 + 11) < 0.2 then 'Started, first results on Friday.' else '' end,
       status,
       (array['high','normal','normal','normal','low'])[1 + floor(5 * pg_temp.r(t * 16 + 12))::int],
       assignee_ids,
       case when pg_temp.r(t * 16 + 13) < 0.7 then (created_at + interval '1 day' * (1 + floor(30 * pg_temp.r(t * 16 + 14))))::date end,
       (array['UTC','Europe/Berlin','America/New_York','Asia/Kolkata','Europe/London'])[1 + floor(5 * pg_temp.r(t * 16 + 15))::int],
       created_by, created_at, updated_at
  from org_tasks;

-- Sign-offs: every assignee of a done task signed it done, the first of a
-- failed task failed it (others may have finished), the first of a task in
-- progress with several assignees finished.
insert into public.leaddesk_task_signoffs (task_id, user_id, result, signed_at)
select t.id, a.uid,
       case when t.status = 'failed' and a.j = 1 then 'failed' else 'done' end,
       case when a.j = cardinality(t.assignee_ids) or t.status = 'doing' then t.updated_at
            else t.created_at + (t.updated_at - t.created_at) * pg_temp.r(t.t * 16 + a.j) end
  from org_tasks t
  cross join lateral unnest(t.assignee_ids) with ordinality a(uid, j)
 where t.status = 'done'
    or t.status = 'failed' and (a.j = 1 or pg_temp.r(t.t * 16 + a.j) < 0.5)
    or t.status = 'doing' and a.j = 1 and cardinality(t.assignee_ids) > 1;

insert into public.leaddesk_task_reads (user_id, task_id, read_at)
select a.uid, t.id, least(pg_temp.t0(), t.created_at + interval '2 hours')
  from org_tasks t cross join lateral unnest(t.assignee_ids) a(uid)
 where pg_temp.r(t.t * 16 + 15) < 0.8;

insert into public.leaddesk_event_tags (id, name, color, position)
select md5('org-tag:' || k)::uuid, name, color, k
  from unnest(array['Standup','Review','Planning','Deadline','1:1','Hiring','Training','Incident','Offsite','Demo','Retro','Holiday'],
              array['blue','green','violet','red','indigo','amber','green','red','violet','blue','indigo','amber'])
       with ordinality t(name, color, k);

-- Events: one-off meetings from two years back to two months ahead, and
-- every fiftieth a daily one (made by an admin, as only admins make events
-- repeat, some of them locked). A fifth are for their participants only.
create temporary table org_events on commit drop as
select e, md5('org-event:' || e)::uuid as id, e % 50 = 0 as daily,
       date_trunc('hour', pg_temp.t0() - interval '700 days' + interval '760 days' * pg_temp.r(e * 16 + 1))
         + interval '15 minutes' * floor(4 * pg_temp.r(e * 16 + 2)) as starts_at,
       interval '15 minutes' * (2 + floor(7 * pg_temp.r(e * 16 + 3))) as length,
       array(select distinct d.ids[1 + (floor(154 * pg_temp.r(e * 16 + 4))::int + j * 5) % 154]
               from generate_series(0, case when e % 50 = 0 then 1 + floor(7 * pg_temp.r(e * 16 + 5))::int
                                            else floor(5 * pg_temp.r(e * 16 + 5))::int - 1 end) j) as participant_ids,
       case when e % 50 = 0
            then d.admins[1 + floor(cardinality(d.admins) * pg_temp.r(e * 16 + 6))::int]
            else d.ids[1 + floor(154 * pg_temp.r(e * 16 + 6))::int] end as created_by
  from generate_series(1, 100000) e, org_desk_ids d;

insert into public.leaddesk_events (id, title, notes, location, repeat, time_zone, starts_at, ends_at, start_time, end_time,
                                    created_by, participant_ids, visibility, locked, tag_ids, alarm_minutes, created_at, updated_at)
select v.id,
       case when v.daily then pg_temp.pick(array['Standup','Queue check','Shift handover','Lead sync'], v.e * 16 + 7)
            else pg_temp.pick(array['Review','Planning','1:1','Interview','Training','Retro','Demo','Calibration','Offsite prep'], v.e * 16 + 7)
                 || ' ' || pg_temp.pick(array['audio','vision','text','Spanish team','night shift','new hires','quality'], v.e * 16 + 8) end,
       case when pg_temp.r(v.e * 16 + 9) < 0.4 then 'Agenda in the notes. Bring your numbers.' else '' end,
       pg_temp.pick(array['','','Room 2','Video call','Main office','Room 5'], v.e * 16 + 10),
       case when v.daily then 'daily' else 'none' end,
       (array['UTC','Europe/Berlin','America/New_York','Asia/Kolkata'])[1 + floor(4 * pg_temp.r(v.e * 16 + 11))::int],
       case when not v.daily then v.starts_at end,
       case when not v.daily then v.starts_at + v.length end,
       case when v.daily then time '08:00' + interval '30 minutes' * floor(20 * pg_temp.r(v.e * 16 + 12)) end,
       case when v.daily then time '08:00' + interval '30 minutes' * floor(20 * pg_temp.r(v.e * 16 + 12)) + v.length end,
       v.created_by, v.participant_ids,
       case when pg_temp.r(v.e * 16 + 13) < 0.2 then 'participants' else 'leaders' end,
       v.daily and pg_temp.r(v.e * 16 + 14) < 0.3,
       array(select distinct md5('org-tag:' || (1 + floor(12 * pg_temp.r(v.e * 16 + 15 + j))::int))::uuid
               from generate_series(1, floor(3 * pg_temp.r(v.e * 16 + 14))::int) j),
       case when pg_temp.r(v.e * 16 + 15) < 0.3 then (array[5, 10, 15, 30, 60])[1 + floor(5 * pg_temp.r(v.e * 16 + 16))::int] end,
       v.created, v.created
  from (select x.*, case when x.daily then pg_temp.t0() - interval '700 days' * pg_temp.r(x.e * 16 + 17)
                         else least(pg_temp.t0() - interval '1 minute', x.starts_at - interval '30 days' * pg_temp.r(x.e * 16 + 17)) end as created
          from org_events x) v;

-- Files of about one event in ten.
insert into public.leaddesk_event_files (id, event_id, path, name, mime, size, created_at)
select md5('org-event-file:' || v.e || ':' || f)::uuid, v.id,
       v.id || '/' || md5('org-event-path:' || v.e || ':' || f)::uuid || '/' || nm.name, nm.name, nm.mime,
       1000 + floor(3000000 * pg_temp.r(v.e * 16 + f))::bigint,
       least(pg_temp.t0(), v.starts_at - interval '1 day' + interval '1 minute' * f)
  from org_events v
  cross join generate_series(1, 2) f
  cross join lateral (select (array['agenda.pdf','slides.pdf','numbers.csv','notes.txt'])[1 + (v.e + f) % 4] as name,
                             (array['application/pdf','application/pdf','text/csv','text/plain'])[1 + (v.e + f) % 4] as mime) nm
 where pg_temp.r(v.e * 16 + 18) < 0.1 and (f = 1 or pg_temp.r(v.e * 16 + 19) < 0.4);

insert into public.leaddesk_event_reads (user_id, event_id, read_at)
select p.uid, v.id, least(pg_temp.t0(), v.starts_at)
  from org_events v cross join lateral unnest(v.participant_ids) p(uid)
 where pg_temp.r(v.e * 16 + 20) < 0.7;

insert into public.leaddesk_notes (id, title, body, pinned, created_by, created_at, updated_at)
select md5('org-note:' || k)::uuid,
       pg_temp.pick(array['Hiring plan','Shift rota','Quality targets','Escalation contacts','Onboarding checklist',
                          'Tool access','Holiday cover','Review rubric','Budget','Open questions'], k * 16 + 1) || ' ' || k,
       repeat('Notes from the lead meeting: who does what this week, and what is still open. ', 1 + (k % 6)),
       pg_temp.r(k * 16 + 2) < 0.02,
       (select d.ids[1 + floor(154 * pg_temp.r(k * 16 + 3))::int] from org_desk_ids d),
       pg_temp.t0() - interval '730 days' * pg_temp.r(k * 16 + 4),
       pg_temp.t0() - interval '730 days' * pg_temp.r(k * 16 + 4) * pg_temp.r(k * 16 + 5)
  from generate_series(1, 3000) k;

-- Notifications as the desk's triggers make them: assignment (not to the
-- creator), sign-offs (to the creator), being added to an event (not to its
-- creator). Most were delivered; some of the last two weeks are pending.
insert into public.leaddesk_notifications (user_id, kind, event_id, task_id, title, actor_id, delivered_at, created_at)
select x.user_id, x.kind, x.event_id, x.task_id, x.title, x.actor_id,
       case when x.created_at > pg_temp.t0() - interval '14 days' and pg_temp.r(x.k) < 0.3 then null
            else least(pg_temp.t0(), x.created_at + interval '2 hours' * pg_temp.r(x.k + 1)) end,
       x.created_at
  from (select a.uid as user_id, 'task_assigned' as kind, null::uuid as event_id, t.id as task_id, k.title,
               t.created_by as actor_id, t.created_at, t.t::bigint * 64 + a.j as k
          from org_tasks t cross join lateral unnest(t.assignee_ids) with ordinality a(uid, j)
          join public.leaddesk_tasks k on k.id = t.id
         where a.uid is distinct from t.created_by
        union all
        select t.created_by, 'task_' || s.result, null, t.id, k.title, s.user_id, s.signed_at, t.t::bigint * 64 + 8
          from org_tasks t join public.leaddesk_task_signoffs s on s.task_id = t.id
          join public.leaddesk_tasks k on k.id = t.id
         where s.user_id is distinct from t.created_by and t.created_by is not null
        union all
        select p.uid, 'event_added', v.id, null, e.title, v.created_by, e.created_at, v.e::bigint * 64 + 16 + p.j
          from org_events v cross join lateral unnest(v.participant_ids) with ordinality p(uid, j)
          join public.leaddesk_events e on e.id = v.id
         where p.uid is distinct from v.created_by) x;

-- Section - Work timer

-- About a quarter of the people (the named three among them) keep the
-- timer: eight segments a working day (awake, idle, …) for their most recent
-- working days, 2,000,000 segments in all, none today.
create temporary table org_timer_people on commit drop as
with chosen as (
  select n, 0.4 + pg_temp.r(n * 16 + 13) as w from org_people where n <= 3 or pg_temp.r(n * 16 + 12) < 0.24),
     cum as (select n, w, sum(w) over (order by n) as upto, sum(w) over () as total from chosen)
select p.n, p.id, (floor(250000 * upto / total) - floor(250000 * (upto - w) / total))::int as days
  from cum join org_people p using (n);

create temporary table org_workdays on commit drop as
select row_number() over (order by k)::int as w, current_date - k as day
  from generate_series(1, 730) k
 where extract(isodow from current_date - k) < 6;

insert into public.timer_settings (user_id, enabled, updated_at)
select id, true, pg_temp.t0() - interval '200 days' from org_timer_people;

insert into public.timer_segments (id, user_id, status, started_at, ended_at)
select md5('org-segment:' || s.key)::uuid, s.id,
       case when s.j % 2 = 0 then 'awake' else 'idle' end,
       s.start,
       s.start + case when s.j % 2 = 0 then interval '1 minute' * (30 + 35 * pg_temp.r(s.key * 4 + 1))
                      else interval '1 minute' * (3 + 15 * pg_temp.r(s.key * 4 + 1)) end
  from (select u.id, j, (u.n::bigint * 1024 + w.w) * 8 + j as key,
               w.day::timestamp at time zone 'UTC' + interval '7 hours'
                 + interval '15 minutes' * floor(8 * pg_temp.r(u.n::bigint * 1024 + w.w))
                 + interval '70 minutes' * j + interval '1 minute' * floor(5 * pg_temp.r(((u.n::bigint * 1024 + w.w) * 8 + j) * 4)) as start
          from org_workdays w
          join org_timer_people u on w.w <= u.days
          cross join generate_series(0, 7) j
         order by w.w desc, u.n, j) s;

-- Section - Local chat keys

-- 4,000 people published a key, one in ten of them a second one.
insert into public.local_chat_keys (user_id, public_key, created_at)
select p.id, md5('org-key:' || p.n || ':' || k) || md5('org-key-b:' || p.n || ':' || k),
       p.created_at + interval '1 day' * k
  from org_people p cross join generate_series(1, 2) k
 where p.n <= 4000 and (k = 1 or p.n % 10 = 0);

-- Section - Indexes and checks

do $$
declare
  x record;
begin
  for x in select def from org_indexes loop
    execute x.def;
  end loop;
end
$$;

-- What the triggers and foreign keys would have refused while they were off.
do $$
declare
  fk record;
  bad bigint;
begin
  for fk in
    select c.conname, c.conrelid::regclass::text as child, c.confrelid::regclass::text as parent,
           (select string_agg(format('x.%I is not null', a.attname), ' and ')
              from unnest(c.conkey) k(attnum) join pg_attribute a on a.attrelid = c.conrelid and a.attnum = k.attnum) as present,
           (select string_agg(format('p.%I = x.%I', pa.attname, ca.attname), ' and ')
              from unnest(c.confkey, c.conkey) k(pnum, cnum)
              join pg_attribute pa on pa.attrelid = c.confrelid and pa.attnum = k.pnum
              join pg_attribute ca on ca.attrelid = c.conrelid and ca.attnum = k.cnum) as matches
      from pg_constraint c join pg_namespace s on s.oid = c.connamespace
     where c.contype = 'f' and s.nspname = 'public'
  loop
    execute format('select count(*) from %s x where %s and not exists (select 1 from %s p where %s)',
                   fk.child, fk.present, fk.parent, fk.matches) into bad;
    if bad > 0 then
      raise exception 'org seed: % rows of % break %', bad, fk.child, fk.conname;
    end if;
  end loop;

  select count(*) into bad from public.messages m
   where m.sender_id is not null
     and not exists (select 1 from public.conversation_members cm
                      where cm.conversation_id = m.conversation_id and cm.user_id = m.sender_id);
  if bad > 0 then raise exception 'org seed: % messages from people outside their conversation', bad; end if;

  select count(*) into bad from public.hidden_messages h
   where not exists (select 1 from public.messages m where m.id = h.message_id and m.conversation_id = h.conversation_id)
      or not exists (select 1 from public.conversation_members cm
                      where cm.conversation_id = h.conversation_id and cm.user_id = h.user_id);
  if bad > 0 then raise exception 'org seed: % hidden messages outside the hider''s conversations', bad; end if;

  select count(*) into bad from public.conversations c
   where c.kind = 'direct'
     and c.direct_key is distinct from (select min(m.user_id::text) || ':' || max(m.user_id::text)
                                          from public.conversation_members m where m.conversation_id = c.id having count(*) = 2);
  if bad > 0 then raise exception 'org seed: % direct chats without their two people', bad; end if;

  select count(*) into bad from (select c.id from public.conversations c join public.conversation_members m on m.conversation_id = c.id
                                  where c.kind = 'group' group by c.id having count(*) not between 3 and 50) g;
  if bad > 0 then raise exception 'org seed: % groups outside 3 to 50 people', bad; end if;

  select count(*) into bad from public.leaddesk_tasks t, unnest(t.assignee_ids) a where not private.has_desk_access_of(a);
  if bad > 0 then raise exception 'org seed: % task assignees without the desk', bad; end if;
  select count(*) into bad from public.leaddesk_events e, unnest(e.participant_ids) a where not private.has_desk_access_of(a);
  if bad > 0 then raise exception 'org seed: % event participants without the desk', bad; end if;
  select count(*) into bad from public.leaddesk_notifications n where not private.has_desk_access_of(n.user_id);
  if bad > 0 then raise exception 'org seed: % notifications to people without the desk', bad; end if;
  select count(*) into bad from public.leaddesk_task_signoffs s join public.leaddesk_tasks t on t.id = s.task_id
   where not (s.user_id = any (t.assignee_ids));
  if bad > 0 then raise exception 'org seed: % sign-offs by people not assigned', bad; end if;
  select count(*) into bad from public.leaddesk_events e
   where (e.repeat <> 'none' or e.locked) and not exists (select 1 from public.admins a where a.user_id = e.created_by);
  if bad > 0 then raise exception 'org seed: % repeating or locked events not made by an admin', bad; end if;
  select count(*) into bad from public.leaddesk_tasks t
   where t.created_by is not null and not exists (select 1 from public.admins a where a.user_id = t.created_by)
     and not exists (select 1 from public.task_permissions p where p.user_id = t.created_by and p.can_add_tasks);
  if bad > 0 then raise exception 'org seed: % tasks made by people who may not add tasks', bad; end if;

  select count(*) into bad from public.messages where created_at > now();
  if bad > 0 then raise exception 'org seed: % messages from the future', bad; end if;
end
$$;

analyze;
