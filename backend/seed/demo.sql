-- Demo team for development (`scripts/backend-run.sh`): three people who sign
-- in by code, each with one of the interface's roles (Ann works in Operations
-- and is an admin, which is not a role; Ben is a lead), a room with a page,
-- links and a submission form, a group chat with a few messages, lead desk
-- tags and the chat and task permissions. Runs once per data folder, as the superuser,
-- after the migrations; written against the project's schema, so a schema
-- change that breaks it only skips the demo data (the gateway logs why).

insert into public.profiles (id, display_name, role, status)
select u.id, d.name, d.role, d.status
  from (values ('ann@example.com', 'Ann Archer', 'Operations', 'Building the team space'),
               ('ben@example.com', 'Ben Baker', 'Leadership', 'Reviewing submissions'),
               ('cleo@example.com', 'Cleo Cruz', 'AI trainer', 'Learning the ropes')) as d(email, name, role, status)
  join auth.users u on u.email = d.email
on conflict (id) do nothing;

insert into public.admins (user_id)
select id from auth.users where email = 'ann@example.com'
on conflict do nothing;

insert into public.chat_permissions (user_id, can_start_direct, can_start_group)
select id, true, email <> 'cleo@example.com' from auth.users
 where email in ('ann@example.com', 'ben@example.com', 'cleo@example.com')
on conflict (user_id) do nothing;

insert into public.task_permissions (user_id, can_add_tasks)
select id, true from auth.users where email = 'ben@example.com'
on conflict (user_id) do nothing;

-- A room everyone can join, with a page, links and a form.
insert into public.conversations (id, kind, title, description, slug, page, page_updated_at, form, created_by)
select '00000000-0000-4000-8000-00000000a001', 'room', 'Welcome',
       'Start here: how the team works', 'welcome',
       E'# Welcome to the team\n\nRead the **links** below, say hello in the room chat, and hand in your first task with the form.\n\n- Ask questions any time\n- Share what you learn',
       now(),
       '{"title":"Hand in a task","intro":"Link your finished work for review.","submitLabel":"Send",
         "fields":[{"id":"link","label":"Link to your work","type":"text","required":true,"format":"url","maxLength":300},
                   {"id":"kind","label":"Kind of task","type":"select","required":true,"options":["Review","Translation","Research"]},
                   {"id":"hours","label":"Hours spent","type":"number","required":false,"min":0,"max":100},
                   {"id":"notes","label":"Notes","type":"textarea","required":false,"maxLength":1000,"help":"Anything the reviewer should know."}]}'::jsonb,
       (select id from auth.users where email = 'ann@example.com')
on conflict (id) do nothing;

insert into public.room_resources (conversation_id, title, url)
values ('00000000-0000-4000-8000-00000000a001', 'Team handbook', 'https://example.com/handbook'),
       ('00000000-0000-4000-8000-00000000a001', 'Task board', 'https://example.com/tasks');

insert into public.conversation_members (conversation_id, user_id)
select '00000000-0000-4000-8000-00000000a001', id from auth.users where email in ('ann@example.com', 'ben@example.com')
on conflict do nothing;

-- A group chat of all three with a short history.
insert into public.conversations (id, kind, title, created_by)
select '00000000-0000-4000-8000-00000000c001', 'group', 'Team', (select id from auth.users where email = 'ann@example.com')
on conflict (id) do nothing;

insert into public.conversation_members (conversation_id, user_id)
select '00000000-0000-4000-8000-00000000c001', id from auth.users
 where email in ('ann@example.com', 'ben@example.com', 'cleo@example.com')
on conflict do nothing;

insert into public.messages (conversation_id, sender_id, body, created_at)
select '00000000-0000-4000-8000-00000000c001', u.id, m.body, now() - m.ago
  from (values ('ann@example.com', 'Welcome aboard, Cleo!', interval '50 minutes'),
               ('cleo@example.com', 'Thanks! Where do I start?', interval '45 minutes'),
               ('ben@example.com', 'Have a look at the Welcome room and hand in your first task there.', interval '40 minutes')) as m(email, body, ago)
  join auth.users u on u.email = m.email;

insert into public.leaddesk_event_tags (name, color, position)
values ('Meeting', 'blue', 0), ('Deadline', 'red', 1), ('Review', 'green', 2);
