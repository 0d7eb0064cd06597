-- Row security that costs a query, not a row. The policies keep their
-- meaning; what changes is how often their helpers run:
--   * helpers that do not depend on the row (is_admin, has_desk_access,
--     may_edit_tasks) are written as (select …), which the planner runs once
--     per statement as an init plan instead of once per row;
--   * membership is asked as `conversation_id in (select
--     private.my_conversation_ids())`, the caller's conversations read once
--     per statement and hashed, instead of one is_member call per row;
--   * rows guarded by another table's visibility (sign-offs, event files)
--     look their task or event up by key, under that table's own policy;
-- and every column a policy or the interface's reads filter on is indexed.

-- Section - Helpers

-- The conversations the caller belongs to. Security definer so that policies
-- on conversation_members can use it without recursing into their own policy.
create function private.my_conversation_ids() returns setof uuid
language sql stable security definer set search_path = '' as $$
  select m.conversation_id from public.conversation_members m where m.user_id = (select auth.uid())
$$;

revoke all on function private.my_conversation_ids() from public, anon;
grant execute on function private.my_conversation_ids() to authenticated, service_role;

-- Section - Indexes

-- The caller's memberships in conversation order (the set above, and the chat
-- list's keyset pages) without touching the table.
create index conversation_members_user_conversation_idx on public.conversation_members (user_id, conversation_id);
drop index public.conversation_members_user_idx;
-- Threads read newest first with the id as tie-breaker.
create index messages_conversation_created_id_idx on public.messages (conversation_id, created_at desc, id desc);
drop index public.messages_conversation_created_idx;
-- The caller's hidden messages of one conversation.
create index hidden_messages_user_conversation_message_idx on public.hidden_messages (user_id, conversation_id, message_id);
drop index public.hidden_messages_user_conversation_idx;
create index leaddesk_tasks_created_by_idx on public.leaddesk_tasks (created_by);
create index leaddesk_tasks_created_at_idx on public.leaddesk_tasks (created_at);
create index leaddesk_events_created_by_idx on public.leaddesk_events (created_by);
create index leaddesk_events_starts_at_idx on public.leaddesk_events (starts_at);
create index leaddesk_events_ends_at_idx on public.leaddesk_events (ends_at);
create index leaddesk_events_daily_idx on public.leaddesk_events (id) where repeat = 'daily';
create index room_submissions_user_idx on public.room_submissions (user_id);
create index reports_reported_user_idx on public.reports (reported_user_id);

-- Section - People

drop policy "Admins update any profile" on public.profiles;
create policy "Admins update any profile" on public.profiles
  for update to authenticated using ((select public.is_admin())) with check ((select public.is_admin()));

drop policy "Admins read sign-outs" on public.sign_outs;
create policy "Admins read sign-outs" on public.sign_outs
  for select to authenticated using ((select public.is_admin()));

drop policy "Users read their own chat permissions" on public.chat_permissions;
drop policy "Admins grant chat permissions" on public.chat_permissions;
drop policy "Admins change chat permissions" on public.chat_permissions;
drop policy "Admins remove chat permissions" on public.chat_permissions;
create policy "Users read their own chat permissions" on public.chat_permissions
  for select to authenticated using (user_id = (select auth.uid()) or (select public.is_admin()));
create policy "Admins grant chat permissions" on public.chat_permissions
  for insert to authenticated with check ((select public.is_admin()));
create policy "Admins change chat permissions" on public.chat_permissions
  for update to authenticated using ((select public.is_admin())) with check ((select public.is_admin()));
create policy "Admins remove chat permissions" on public.chat_permissions
  for delete to authenticated using ((select public.is_admin()));

-- Section - Chat

drop policy "Conversations are visible to members, rooms to everyone" on public.conversations;
drop policy "Admins see every conversation" on public.conversations;
drop policy "Admins change conversations" on public.conversations;
drop policy "Admins create rooms" on public.conversations;
drop policy "Admins remove rooms" on public.conversations;
create policy "Conversations are visible to members, rooms to everyone" on public.conversations
  for select to authenticated using (kind = 'room' or id in (select private.my_conversation_ids()));
create policy "Admins see every conversation" on public.conversations
  for select to authenticated using ((select public.is_admin()));
create policy "Admins change conversations" on public.conversations
  for update to authenticated using ((select public.is_admin())) with check ((select public.is_admin()));
create policy "Admins create rooms" on public.conversations
  for insert to authenticated with check (kind = 'room' and (select public.is_admin()));
create policy "Admins remove rooms" on public.conversations
  for delete to authenticated using (kind = 'room' and (select public.is_admin()));

drop policy "Members are visible to the conversation's members" on public.conversation_members;
create policy "Members are visible to the conversation's members" on public.conversation_members
  for select to authenticated
  using (user_id = (select auth.uid()) or conversation_id in (select private.my_conversation_ids()));

drop policy "Messages are visible to the conversation's members" on public.messages;
drop policy "Members post as themselves where sending is open" on public.messages;
create policy "Messages are visible to the conversation's members" on public.messages
  for select to authenticated using (conversation_id in (select private.my_conversation_ids()));
create policy "Members post as themselves where sending is open" on public.messages
  for insert to authenticated
  with check (sender_id = (select auth.uid())
              and conversation_id in (select private.my_conversation_ids())
              and private.can_send(conversation_id));

drop policy "Reporters and admins read reports" on public.reports;
create policy "Reporters and admins read reports" on public.reports
  for select to authenticated using (reporter_id = (select auth.uid()) or (select public.is_admin()));

drop policy "Members hide messages of their conversations for themselves" on public.hidden_messages;
create policy "Members hide messages of their conversations for themselves" on public.hidden_messages
  for insert to authenticated
  with check (user_id = (select auth.uid())
              and conversation_id in (select private.my_conversation_ids())
              and exists (select 1 from public.messages m
                          where m.id = message_id and m.conversation_id = hidden_messages.conversation_id));

-- Section - Rooms

drop policy "Room links are visible to the room's members and admins" on public.room_resources;
drop policy "Admins add room links" on public.room_resources;
drop policy "Admins change room links" on public.room_resources;
drop policy "Admins remove room links" on public.room_resources;
create policy "Room links are visible to the room's members and admins" on public.room_resources
  for select to authenticated
  using (conversation_id in (select private.my_conversation_ids()) or (select public.is_admin()));
create policy "Admins add room links" on public.room_resources
  for insert to authenticated with check ((select public.is_admin()));
create policy "Admins change room links" on public.room_resources
  for update to authenticated using ((select public.is_admin())) with check ((select public.is_admin()));
create policy "Admins remove room links" on public.room_resources
  for delete to authenticated using ((select public.is_admin()));

drop policy "Users read their own submissions, admins all" on public.room_submissions;
drop policy "Members submit to rooms with a form, as themselves" on public.room_submissions;
create policy "Users read their own submissions, admins all" on public.room_submissions
  for select to authenticated using (user_id = (select auth.uid()) or (select public.is_admin()));
create policy "Members submit to rooms with a form, as themselves" on public.room_submissions
  for insert to authenticated
  with check (user_id = (select auth.uid())
              and conversation_id in (select private.my_conversation_ids())
              and exists (select 1 from public.conversations c
                          where c.id = conversation_id and c.kind = 'room' and c.form is not null));

-- Section - Lead desk

drop policy "Users read their own task permission, admins all" on public.task_permissions;
drop policy "Admins grant task permissions" on public.task_permissions;
drop policy "Admins change task permissions" on public.task_permissions;
drop policy "Admins remove task permissions" on public.task_permissions;
create policy "Users read their own task permission, admins all" on public.task_permissions
  for select to authenticated using (user_id = (select auth.uid()) or (select public.is_admin()));
create policy "Admins grant task permissions" on public.task_permissions
  for insert to authenticated with check ((select public.is_admin()));
create policy "Admins change task permissions" on public.task_permissions
  for update to authenticated using ((select public.is_admin())) with check ((select public.is_admin()));
create policy "Admins remove task permissions" on public.task_permissions
  for delete to authenticated using ((select public.is_admin()));

drop policy "Leads see unassigned tasks, their own and those they made, admins all" on public.leaddesk_tasks;
drop policy "Task editors create tasks" on public.leaddesk_tasks;
drop policy "Task editors edit visible tasks, assignees their notes" on public.leaddesk_tasks;
drop policy "Task editors delete visible tasks" on public.leaddesk_tasks;
create policy "Leads see unassigned tasks, their own and those they made, admins all" on public.leaddesk_tasks
  for select to authenticated
  using ((select private.has_desk_access())
         and ((select public.is_admin()) or cardinality(assignee_ids) = 0 or (select auth.uid()) = any (assignee_ids)
              or created_by = (select auth.uid())));
create policy "Task editors create tasks" on public.leaddesk_tasks
  for insert to authenticated with check ((select private.may_edit_tasks()));
create policy "Task editors edit visible tasks, assignees their notes" on public.leaddesk_tasks
  for update to authenticated
  using ((select private.has_desk_access())
         and ((select public.is_admin()) or cardinality(assignee_ids) = 0 or (select auth.uid()) = any (assignee_ids)
              or created_by = (select auth.uid()))
         and ((select private.may_edit_tasks()) or (select auth.uid()) = any (assignee_ids)))
  with check ((select private.may_edit_tasks()) or (select auth.uid()) = any (assignee_ids));
create policy "Task editors delete visible tasks" on public.leaddesk_tasks
  for delete to authenticated
  using ((select private.may_edit_tasks())
         and ((select public.is_admin()) or cardinality(assignee_ids) = 0 or (select auth.uid()) = any (assignee_ids)
              or created_by = (select auth.uid())));

drop policy "Sign-offs of visible tasks are visible" on public.leaddesk_task_signoffs;
create policy "Sign-offs of visible tasks are visible" on public.leaddesk_task_signoffs
  for select to authenticated using (exists (select 1 from public.leaddesk_tasks t where t.id = task_id));

drop policy "Leads and admins read notes" on public.leaddesk_notes;
drop policy "Leads and admins write notes" on public.leaddesk_notes;
drop policy "Leads and admins edit notes" on public.leaddesk_notes;
drop policy "Leads and admins delete notes" on public.leaddesk_notes;
create policy "Leads and admins read notes" on public.leaddesk_notes
  for select to authenticated using ((select private.has_desk_access()));
create policy "Leads and admins write notes" on public.leaddesk_notes
  for insert to authenticated with check ((select private.has_desk_access()));
create policy "Leads and admins edit notes" on public.leaddesk_notes
  for update to authenticated using ((select private.has_desk_access())) with check ((select private.has_desk_access()));
create policy "Leads and admins delete notes" on public.leaddesk_notes
  for delete to authenticated using ((select private.has_desk_access()));

drop policy "Leads and admins read tags" on public.leaddesk_event_tags;
drop policy "Admins add tags" on public.leaddesk_event_tags;
drop policy "Admins change tags" on public.leaddesk_event_tags;
drop policy "Admins remove tags" on public.leaddesk_event_tags;
create policy "Leads and admins read tags" on public.leaddesk_event_tags
  for select to authenticated using ((select private.has_desk_access()));
create policy "Admins add tags" on public.leaddesk_event_tags
  for insert to authenticated with check ((select public.is_admin()));
create policy "Admins change tags" on public.leaddesk_event_tags
  for update to authenticated using ((select public.is_admin())) with check ((select public.is_admin()));
create policy "Admins remove tags" on public.leaddesk_event_tags
  for delete to authenticated using ((select public.is_admin()));

drop policy "Leads see events open to leaders or to them, admins all" on public.leaddesk_events;
drop policy "Leads and admins create events" on public.leaddesk_events;
drop policy "Leads edit unlocked events they see, admins any" on public.leaddesk_events;
drop policy "Leads delete unlocked events they see, admins any" on public.leaddesk_events;
create policy "Leads see events open to leaders or to them, admins all" on public.leaddesk_events
  for select to authenticated
  using ((select private.has_desk_access())
         and (visibility = 'leaders' or created_by = (select auth.uid())
              or (select auth.uid()) = any (participant_ids) or (select public.is_admin())));
create policy "Leads and admins create events" on public.leaddesk_events
  for insert to authenticated with check ((select private.has_desk_access()));
create policy "Leads edit unlocked events they see, admins any" on public.leaddesk_events
  for update to authenticated
  using ((select private.has_desk_access())
         and (visibility = 'leaders' or created_by = (select auth.uid())
              or (select auth.uid()) = any (participant_ids) or (select public.is_admin()))
         and (not locked or (select public.is_admin())))
  with check ((select private.has_desk_access()));
create policy "Leads delete unlocked events they see, admins any" on public.leaddesk_events
  for delete to authenticated
  using ((select private.has_desk_access())
         and (visibility = 'leaders' or created_by = (select auth.uid())
              or (select auth.uid()) = any (participant_ids) or (select public.is_admin()))
         and (not locked or (select public.is_admin())));

-- The files of the events the caller sees: the events' own policy decides
-- (what can_see_event asked, function call by call). A sign-off or a file is
-- read with its task or event, a page at a time, so one look-up by key per
-- row costs less than reading every task or event the caller may see.
drop policy "Files of visible events are visible" on public.leaddesk_event_files;
create policy "Files of visible events are visible" on public.leaddesk_event_files
  for select to authenticated using (exists (select 1 from public.leaddesk_events e where e.id = event_id));

drop policy "Leads and admins receive desk signals" on public.leaddesk_signals;
create policy "Leads and admins receive desk signals" on public.leaddesk_signals
  for select to authenticated using ((select private.has_desk_access()));

-- Section - Chat list previews

-- As before, with the hidden messages looked up within the conversation, so
-- that the caller's whole hidden list is not scanned once per conversation,
-- and without the messages of people the caller blocked (their own always
-- count), as the thread leaves them out.
create or replace function public.conversation_previews()
returns table (conversation_id uuid, body text, created_at timestamptz, attachment_name text, deleted_at timestamptz)
language sql stable security invoker set search_path = '' as $$
  select m.conversation_id, newest.body, newest.created_at, newest.attachment_name, newest.deleted_at
    from public.conversation_members m
    cross join lateral (
      select x.body, x.created_at, x.attachment_name, x.deleted_at
        from public.messages x
       where x.conversation_id = m.conversation_id
         and (m.cleared_at is null or x.created_at > m.cleared_at)
         and not exists (select 1 from public.hidden_messages h
                          where h.user_id = m.user_id and h.conversation_id = m.conversation_id
                            and h.message_id = x.id)
         and not exists (select 1 from public.blocks b
                          where b.blocker_id = m.user_id and b.blocked_id = x.sender_id)
       order by x.created_at desc
       limit 1
    ) newest
   where m.user_id = (select auth.uid());
$$;
