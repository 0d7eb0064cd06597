-- Live changes through topics of their own, fed by broadcasts from the
-- database, instead of table changes that the realtime service checks against
-- every connected user's row security. Each change is sent once to each topic
-- that should hear it, from statement-level triggers that handle a whole
-- statement at a time; who may join a topic is decided once, at join, by the
-- policies on realtime.messages below. The topics:
--
--   tallowin-messages:<user id>        the user: messages of their direct chats,
--                                      groups and rooms of up to 200, their own
--                                      memberships
--   tallowin-messages:room:<room id>   the members of a room of more than 200:
--                                      its messages
--   conversation:<id>                  whoever sees the conversation: its row's changes
--   chat-reads:<id>                    the members: their read marks
--   typing:<id>                        the members, who also send on it
--   presence:<user id>                 every signed-in user; only that user tracks there
--   profile-changes                    every signed-in user: profiles
--   leaddesk-notifications-<user id>   the user: their lead desk notifications
--   leaddesk-changes:<user id>         the user while they have the desk: the desk's
--                                      rows they may see
--
-- A statement that changes more rows than are worth sending one by one (an
-- account's deletion empties all its messages) sends `resync` instead, and
-- the clients read again what they show.

-- Section - Who may join and send

-- What the caller may receive on a topic. Security definer: it asks about
-- membership and desk rights that the caller's policies would hide.
create function private.may_receive(topic text) returns boolean
language plpgsql stable security definer set search_path = '' as $$
declare
  me uuid := (select auth.uid());
  target uuid;
  parts text[];
begin
  if me is null or topic is null then
    return false;
  end if;
  if topic = 'profile-changes' then
    return true;
  end if;
  parts := regexp_match(topic,
    '^(tallowin-messages:room|tallowin-messages|conversation|chat-reads|typing|presence|leaddesk-changes|leaddesk-notifications)[:-]([0-9a-f-]{36})$');
  if parts is null then
    return false;
  end if;
  target := private.try_uuid(parts[2]);
  if target is null then
    return false;
  end if;
  return case parts[1]
    when 'tallowin-messages' then target = me and topic = 'tallowin-messages:' || parts[2]
    when 'tallowin-messages:room' then topic = 'tallowin-messages:room:' || parts[2] and private.is_member(target)
    when 'conversation' then topic = 'conversation:' || parts[2]
                             and (private.is_member(target) or public.is_admin()
                                  or exists (select 1 from public.conversations c where c.id = target and c.kind = 'room'))
    when 'chat-reads' then topic = 'chat-reads:' || parts[2] and private.is_member(target)
    when 'typing' then topic = 'typing:' || parts[2] and private.is_member(target)
    when 'presence' then topic = 'presence:' || parts[2]
    when 'leaddesk-changes' then topic = 'leaddesk-changes:' || parts[2] and target = me and private.has_desk_access()
    when 'leaddesk-notifications' then topic = 'leaddesk-notifications-' || parts[2] and target = me
    else false
  end;
end
$$;

-- What the caller may send: typing in their conversations, and their own presence.
create function private.may_send(topic text, extension text) returns boolean
language sql stable security definer set search_path = '' as $$
  select (select auth.uid()) is not null
     and ((extension = 'broadcast' and topic ~ '^typing:[0-9a-f-]{36}$'
           and private.is_member(private.try_uuid(substr(topic, 8))))
          or (extension = 'presence' and topic = 'presence:' || (select auth.uid())::text))
$$;

drop policy "Members receive their conversations' typing and everyone presence" on realtime.messages;
drop policy "Members send their conversations' typing and everyone presence" on realtime.messages;
drop policy "Signed-in users receive table changes on their change channels" on realtime.messages;

create policy "Users receive the topics that are theirs to hear" on realtime.messages
  for select to authenticated using (private.may_receive((select realtime.topic())));
create policy "Members send typing, users their own presence" on realtime.messages
  for insert to authenticated with check (private.may_send((select realtime.topic()), extension));

-- Section - Messages

-- A message's fields as the thread reads them, with its sender's name and picture.
create function private.message_record(x public.messages) returns jsonb
language sql stable security definer set search_path = '' as $$
  select jsonb_build_object(
    'id', x.id, 'conversation_id', x.conversation_id, 'sender_id', x.sender_id, 'body', x.body,
    'created_at', x.created_at, 'changed_at', x.changed_at, 'attachment_path', x.attachment_path,
    'attachment_name', x.attachment_name, 'attachment_mime', x.attachment_mime,
    'attachment_size', x.attachment_size, 'deleted_at', x.deleted_at,
    'sender_name', p.display_name, 'sender_avatar_url', p.avatar_url)
    from (select 1) one
    left join public.profiles p on p.id = x.sender_id
$$;

-- The topics that hear a conversation's messages: each member's own, or for
-- a room of more than 200 members the room's topic, which its members follow
-- (one send whatever the room's size). A client follows few topics that way:
-- a hosted project lets one connection join 100 channels at most, and people
-- join many small rooms and few large ones.
create function private.message_topics(cid uuid) returns setof text
language sql stable security definer set search_path = '' as $$
  with c as (
    select c.id, c.kind = 'room' and (select count(*) from public.conversation_members m where m.conversation_id = c.id) > 200 as large
      from public.conversations c where c.id = cid)
  select 'tallowin-messages:room:' || c.id from c where c.large
  union all
  select 'tallowin-messages:' || m.user_id from c join public.conversation_members m on m.conversation_id = c.id where not c.large
$$;

-- Sends the changed messages of one statement: each to its conversation's
-- topics, or `resync` for a conversation with more than 20 of them.
create function private.send_message_changes(op text, changed public.messages[]) returns void
language plpgsql security definer set search_path = '' as $$
begin
  perform realtime.send(d.payload, d.event, d.topic, true)
     from (
       select t.topic,
              case when per.many then 'resync' else op end as event,
              case when per.many then jsonb_build_object('conversation_id', per.conversation_id)
                   else jsonb_build_object(
                          'table', 'messages', 'operation', op,
                          'record', case when op = 'DELETE' then null else private.message_record(x.m) end,
                          'old_record', jsonb_build_object('id', (x.m).id, 'conversation_id', per.conversation_id))
              end as payload,
              (x.m).created_at, (x.m).id
         from (select (r).conversation_id, count(*) > 20 as many
                 from unnest(changed) as r group by (r).conversation_id) per
         cross join lateral private.message_topics(per.conversation_id) t(topic)
         cross join lateral (
           select r as m from unnest(changed) as r
            where (r).conversation_id = per.conversation_id
            order by (r).created_at, (r).id
            limit case when per.many then 1 end) x
        order by t.topic, (x.m).created_at, (x.m).id) d;
end
$$;

create function private.messages_broadcast() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'DELETE' then
    perform private.send_message_changes(tg_op, array(select o::public.messages from old_rows o));
  else
    perform private.send_message_changes(tg_op, array(select n::public.messages from new_rows n));
  end if;
  return null;
end
$$;

create trigger messages_broadcast_insert after insert on public.messages
  referencing new table as new_rows for each statement execute function private.messages_broadcast();
create trigger messages_broadcast_update after update on public.messages
  referencing new table as new_rows for each statement execute function private.messages_broadcast();
create trigger messages_broadcast_delete after delete on public.messages
  referencing old table as old_rows for each statement execute function private.messages_broadcast();

-- Section - Memberships and read marks

-- A user added to or removed from a conversation hears it on their own topic.
create function private.members_broadcast() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'INSERT' then
    perform realtime.send(jsonb_build_object('conversation_id', n.conversation_id, 'operation', tg_op),
                          'membership', 'tallowin-messages:' || n.user_id, true)
       from new_rows n;
  elsif tg_op = 'DELETE' then
    perform realtime.send(jsonb_build_object('conversation_id', o.conversation_id, 'operation', tg_op),
                          'membership', 'tallowin-messages:' || o.user_id, true)
       from old_rows o;
  else
    perform realtime.send(jsonb_build_object('conversation_id', n.conversation_id, 'user_id', n.user_id,
                                             'last_read_at', n.last_read_at),
                          'read', 'chat-reads:' || n.conversation_id, true)
       from new_rows n join old_rows o on o.conversation_id = n.conversation_id and o.user_id = n.user_id
      where n.last_read_at is distinct from o.last_read_at;
  end if;
  return null;
end
$$;

create trigger conversation_members_broadcast_insert after insert on public.conversation_members
  referencing new table as new_rows for each statement execute function private.members_broadcast();
create trigger conversation_members_broadcast_update after update on public.conversation_members
  referencing old table as old_rows new table as new_rows for each statement execute function private.members_broadcast();
create trigger conversation_members_broadcast_delete after delete on public.conversation_members
  referencing old table as old_rows for each statement execute function private.members_broadcast();

-- Section - Conversations

-- A changed conversation (muted, a room's page edited) is heard by whoever
-- has it open. The page and form themselves are read again, not sent.
create function private.conversations_broadcast() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform realtime.send(jsonb_build_object(
                          'table', 'conversations', 'operation', tg_op,
                          'record', jsonb_build_object('id', n.id, 'kind', n.kind, 'title', n.title,
                                                       'description', n.description, 'muted', n.muted, 'slug', n.slug,
                                                       'page_updated_at', n.page_updated_at),
                          'old_record', jsonb_build_object('id', n.id)),
                        tg_op, 'conversation:' || n.id, true)
     from new_rows n;
  return null;
end
$$;

create trigger conversations_broadcast_update after update on public.conversations
  referencing new table as new_rows for each statement execute function private.conversations_broadcast();

-- Section - Profiles

-- Profiles are every signed-in user's to read; a change goes to all of them,
-- or one `resync` for a statement that changed more than 50.
create function private.profiles_broadcast() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  changed int;
begin
  if tg_op = 'DELETE' then
    select count(*) into changed from old_rows;
  else
    select count(*) into changed from new_rows;
  end if;
  if changed > 50 then
    perform realtime.send('{}'::jsonb, 'resync', 'profile-changes', true);
  elsif tg_op = 'DELETE' then
    perform realtime.send(jsonb_build_object('table', 'profiles', 'operation', tg_op, 'record', null,
                                             'old_record', jsonb_build_object('id', o.id)),
                          tg_op, 'profile-changes', true)
       from old_rows o;
  else
    perform realtime.send(jsonb_build_object(
                            'table', 'profiles', 'operation', tg_op,
                            'record', jsonb_build_object('id', n.id, 'display_name', n.display_name, 'role', n.role,
                                                         'status', n.status, 'avatar_url', n.avatar_url,
                                                         'skills', n.skills, 'languages', n.languages,
                                                         'domains', n.domains, 'updated_at', n.updated_at),
                            'old_record', jsonb_build_object('id', n.id)),
                          tg_op, 'profile-changes', true)
       from new_rows n;
  end if;
  return null;
end
$$;

create trigger profiles_broadcast_insert after insert on public.profiles
  referencing new table as new_rows for each statement execute function private.profiles_broadcast();
create trigger profiles_broadcast_update after update on public.profiles
  referencing new table as new_rows for each statement execute function private.profiles_broadcast();
create trigger profiles_broadcast_delete after delete on public.profiles
  referencing old table as old_rows for each statement execute function private.profiles_broadcast();

-- Section - Lead desk notifications

create function private.leaddesk_notifications_broadcast() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  perform realtime.send(jsonb_build_object('table', 'leaddesk_notifications', 'operation', tg_op,
                                           'record', to_jsonb(n), 'old_record', null),
                        tg_op, 'leaddesk-notifications-' || n.user_id, true)
     from new_rows n;
  return null;
end
$$;

create trigger leaddesk_notifications_broadcast after insert on public.leaddesk_notifications
  referencing new table as new_rows for each statement execute function private.leaddesk_notifications_broadcast();

-- Section - Lead desk rows

-- Everyone who has the desk now, with whether they administer.
create function private.desk_users() returns table (user_id uuid, admin boolean)
language sql stable security definer set search_path = '' as $$
  select p.id, exists (select 1 from public.admins a where a.user_id = p.id)
    from public.profiles p where p.role = 'Leadership'
  union
  select a.user_id, true from public.admins a
$$;

-- Who of the desk's users may see a row of `tab` (its visibility rule, the
-- same the table's select policy applies to the caller). A sign-off follows
-- its task, a file its event.
create function private.desk_row_audience(tab text, r jsonb) returns setof uuid
language plpgsql stable security definer set search_path = '' as $$
declare
  parent jsonb := r;
begin
  if tab = 'leaddesk_task_signoffs' then
    select to_jsonb(t) into parent from public.leaddesk_tasks t where t.id = (r ->> 'task_id')::uuid;
    if parent is null then
      return;
    end if;
  elsif tab = 'leaddesk_event_files' then
    select to_jsonb(e) into parent from public.leaddesk_events e where e.id = (r ->> 'event_id')::uuid;
    if parent is null then
      return;
    end if;
  end if;
  return query
    select u.user_id from private.desk_users() u
     where case
             when tab in ('leaddesk_tasks', 'leaddesk_task_signoffs') then
               u.admin or jsonb_array_length(parent -> 'assignee_ids') = 0
               or parent -> 'assignee_ids' ? u.user_id::text or parent ->> 'created_by' = u.user_id::text
             when tab in ('leaddesk_events', 'leaddesk_event_files') then
               u.admin or parent ->> 'visibility' = 'leaders' or parent ->> 'created_by' = u.user_id::text
               or parent -> 'participant_ids' ? u.user_id::text
             else true
           end;
end
$$;

-- Sends one statement's changed desk rows to the topics of those who may see
-- them: the new row to whoever sees it now, a DELETE to whoever saw the old
-- row and no longer does. More than 50 rows: `resync` to every desk user.
create function private.desk_broadcast() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  changed int;
begin
  if tg_op = 'DELETE' then
    select count(*) into changed from old_rows;
  else
    select count(*) into changed from new_rows;
  end if;
  if changed > 50 then
    perform realtime.send(jsonb_build_object('table', tg_table_name), 'resync', 'leaddesk-changes:' || u.user_id, true)
       from private.desk_users() u;
    return null;
  end if;
  if tg_op = 'INSERT' then
    perform realtime.send(jsonb_build_object('table', tg_table_name, 'operation', tg_op, 'record', to_jsonb(n),
                                             'old_record', null),
                          tg_op, 'leaddesk-changes:' || who, true)
       from new_rows n cross join lateral private.desk_row_audience(tg_table_name, to_jsonb(n)) who;
  elsif tg_op = 'DELETE' then
    perform realtime.send(jsonb_build_object('table', tg_table_name, 'operation', tg_op, 'record', null,
                                             'old_record', to_jsonb(o)),
                          tg_op, 'leaddesk-changes:' || who, true)
       from old_rows o cross join lateral private.desk_row_audience(tg_table_name, to_jsonb(o)) who;
  else
    perform realtime.send(d.payload, d.event, 'leaddesk-changes:' || d.who, true)
       from (
         select 'UPDATE' as event, now_seen.who,
                jsonb_build_object('table', tg_table_name, 'operation', 'UPDATE', 'record', p.new_row,
                                   'old_record', p.old_row) as payload
           from (select to_jsonb(n) as new_row, to_jsonb(o) as old_row
                   from new_rows n join old_rows o on private.desk_row_key(tg_table_name, to_jsonb(n))
                                                      = private.desk_row_key(tg_table_name, to_jsonb(o))) p
           cross join lateral private.desk_row_audience(tg_table_name, p.new_row) now_seen(who)
         union all
         select 'DELETE', gone.who,
                jsonb_build_object('table', tg_table_name, 'operation', 'DELETE', 'record', null, 'old_record', p.old_row)
           from (select to_jsonb(n) as new_row, to_jsonb(o) as old_row
                   from new_rows n join old_rows o on private.desk_row_key(tg_table_name, to_jsonb(n))
                                                      = private.desk_row_key(tg_table_name, to_jsonb(o))) p
           cross join lateral (
             select w from private.desk_row_audience(tg_table_name, p.old_row) w
             except
             select w from private.desk_row_audience(tg_table_name, p.new_row) w) gone(who)) d;
  end if;
  return null;
end
$$;

-- The primary key of a desk row: sign-offs have a pair, the others an id.
create function private.desk_row_key(tab text, r jsonb) returns text
language sql immutable set search_path = '' as $$
  select case when tab = 'leaddesk_task_signoffs' then (r ->> 'task_id') || ':' || (r ->> 'user_id') else r ->> 'id' end
$$;

create trigger leaddesk_tasks_broadcast_insert after insert on public.leaddesk_tasks
  referencing new table as new_rows for each statement execute function private.desk_broadcast();
create trigger leaddesk_tasks_broadcast_update after update on public.leaddesk_tasks
  referencing old table as old_rows new table as new_rows for each statement execute function private.desk_broadcast();
create trigger leaddesk_tasks_broadcast_delete after delete on public.leaddesk_tasks
  referencing old table as old_rows for each statement execute function private.desk_broadcast();

create trigger leaddesk_task_signoffs_broadcast_insert after insert on public.leaddesk_task_signoffs
  referencing new table as new_rows for each statement execute function private.desk_broadcast();
create trigger leaddesk_task_signoffs_broadcast_update after update on public.leaddesk_task_signoffs
  referencing old table as old_rows new table as new_rows for each statement execute function private.desk_broadcast();
create trigger leaddesk_task_signoffs_broadcast_delete after delete on public.leaddesk_task_signoffs
  referencing old table as old_rows for each statement execute function private.desk_broadcast();

create trigger leaddesk_events_broadcast_insert after insert on public.leaddesk_events
  referencing new table as new_rows for each statement execute function private.desk_broadcast();
create trigger leaddesk_events_broadcast_update after update on public.leaddesk_events
  referencing old table as old_rows new table as new_rows for each statement execute function private.desk_broadcast();
create trigger leaddesk_events_broadcast_delete after delete on public.leaddesk_events
  referencing old table as old_rows for each statement execute function private.desk_broadcast();

create trigger leaddesk_event_files_broadcast_insert after insert on public.leaddesk_event_files
  referencing new table as new_rows for each statement execute function private.desk_broadcast();
create trigger leaddesk_event_files_broadcast_delete after delete on public.leaddesk_event_files
  referencing old table as old_rows for each statement execute function private.desk_broadcast();

create trigger leaddesk_event_tags_broadcast_insert after insert on public.leaddesk_event_tags
  referencing new table as new_rows for each statement execute function private.desk_broadcast();
create trigger leaddesk_event_tags_broadcast_update after update on public.leaddesk_event_tags
  referencing old table as old_rows new table as new_rows for each statement execute function private.desk_broadcast();
create trigger leaddesk_event_tags_broadcast_delete after delete on public.leaddesk_event_tags
  referencing old table as old_rows for each statement execute function private.desk_broadcast();

create trigger leaddesk_notes_broadcast_insert after insert on public.leaddesk_notes
  referencing new table as new_rows for each statement execute function private.desk_broadcast();
create trigger leaddesk_notes_broadcast_update after update on public.leaddesk_notes
  referencing old table as old_rows new table as new_rows for each statement execute function private.desk_broadcast();
create trigger leaddesk_notes_broadcast_delete after delete on public.leaddesk_notes
  referencing old table as old_rows for each statement execute function private.desk_broadcast();

-- Section - Table changes no longer followed

alter publication supabase_realtime drop table
  public.profiles, public.conversations, public.conversation_members, public.messages,
  public.leaddesk_tasks, public.leaddesk_task_signoffs, public.leaddesk_events, public.leaddesk_event_files,
  public.leaddesk_event_tags, public.leaddesk_notifications, public.leaddesk_signals;

-- Section - Grants

revoke all on function private.may_receive(text), private.may_send(text, text) from public, anon;
grant execute on function private.may_receive(text), private.may_send(text, text) to authenticated, service_role;

revoke all on function private.message_record(public.messages), private.message_topics(uuid),
  private.send_message_changes(text, public.messages[]), private.messages_broadcast(),
  private.members_broadcast(), private.conversations_broadcast(), private.profiles_broadcast(),
  private.leaddesk_notifications_broadcast(), private.desk_users(), private.desk_row_audience(text, jsonb),
  private.desk_broadcast(), private.desk_row_key(text, jsonb) from public, anon, authenticated;
