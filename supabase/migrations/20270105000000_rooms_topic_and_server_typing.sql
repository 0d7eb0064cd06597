-- Two live topics of team chat, changed:
--
--   room-changes   new: every signed-in user hears rooms being added,
--                  renamed or removed, so a room list follows without a
--                  sign-out (one statement of more than 50 sends `resync`)
--   typing:<id>    the members still hear typing there, but only the
--                  database sends on it: a member signals their typing with
--                  signal_typing, which names the caller from their own
--                  session, so nobody can type under another member's name
--
-- Client broadcasts carry whatever the client put in them; the service does
-- not say who sent one. The typing events used to name their sender that way.

-- Section - Who may join and send

-- What the caller may receive on a topic: as before, and room-changes.
-- Security definer: it asks about membership and desk rights that the
-- caller's policies would hide.
create or replace function private.may_receive(topic text) returns boolean
language plpgsql stable security definer set search_path = '' as $$
declare
  me uuid := (select auth.uid());
  target uuid;
  parts text[];
begin
  if me is null or topic is null then
    return false;
  end if;
  if topic in ('profile-changes', 'room-changes') then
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

-- What the caller may send: their own presence only. Typing goes through
-- signal_typing.
create or replace function private.may_send(topic text, extension text) returns boolean
language sql stable security definer set search_path = '' as $$
  select (select auth.uid()) is not null
     and extension = 'presence' and topic = 'presence:' || (select auth.uid())::text
$$;

drop policy "Members send typing, users their own presence" on realtime.messages;
create policy "Users track their own presence" on realtime.messages
  for insert to authenticated with check (private.may_send((select realtime.topic()), extension));

-- Section - Typing

-- Tells the other members of a conversation that the caller is typing in it
-- (`typing`, with their display name) or stopped (`stopped`). Security
-- definer: it sends on the members' topic, which no client may send on, and
-- reads the caller's own profile; it checks the caller's membership first.
create function public.signal_typing(cid uuid, typing boolean) returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  me uuid := (select auth.uid());
  name text;
begin
  if me is null or cid is null or not private.is_member(cid) then
    raise exception 'You are not in this conversation.' using errcode = '42501';
  end if;
  if typing then
    select coalesce(p.display_name, '') into name from public.profiles p where p.id = me;
    perform realtime.send(jsonb_build_object('userId', me, 'name', coalesce(name, '')), 'typing', 'typing:' || cid, true);
  else
    perform realtime.send(jsonb_build_object('userId', me), 'stopped', 'typing:' || cid, true);
  end if;
end
$$;

-- Section - Rooms

-- Rooms are listed for every signed-in user; a room added, changed in what
-- the list shows (title, description, slug) or removed goes to all of them,
-- or one `resync` for a statement that changed more than 50.
create function private.rooms_broadcast() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  rooms jsonb[];
begin
  if tg_op = 'INSERT' then
    select array_agg(jsonb_build_object('id', n.id, 'title', n.title, 'description', n.description, 'slug', n.slug))
      into rooms from new_rows n where n.kind = 'room';
  elsif tg_op = 'DELETE' then
    select array_agg(jsonb_build_object('id', o.id)) into rooms from old_rows o where o.kind = 'room';
  else
    select array_agg(jsonb_build_object('id', n.id, 'title', n.title, 'description', n.description, 'slug', n.slug))
      into rooms
      from new_rows n join old_rows o on o.id = n.id
     where (n.kind = 'room' or o.kind = 'room')
       and (n.kind, n.title, n.description, n.slug) is distinct from (o.kind, o.title, o.description, o.slug);
  end if;
  if rooms is null then
    return null;
  end if;
  if cardinality(rooms) > 50 then
    perform realtime.send('{}'::jsonb, 'resync', 'room-changes', true);
  else
    perform realtime.send(jsonb_build_object(
                            'table', 'conversations', 'operation', tg_op,
                            'record', case when tg_op = 'DELETE' then null else r end,
                            'old_record', jsonb_build_object('id', r -> 'id')),
                          tg_op, 'room-changes', true)
       from unnest(rooms) r;
  end if;
  return null;
end
$$;

create trigger rooms_broadcast_insert after insert on public.conversations
  referencing new table as new_rows for each statement execute function private.rooms_broadcast();
create trigger rooms_broadcast_update after update on public.conversations
  referencing old table as old_rows new table as new_rows for each statement execute function private.rooms_broadcast();
create trigger rooms_broadcast_delete after delete on public.conversations
  referencing old table as old_rows for each statement execute function private.rooms_broadcast();

-- Section - Grants

revoke all on function private.may_receive(text), private.may_send(text, text) from public, anon;
grant execute on function private.may_receive(text), private.may_send(text, text) to authenticated, service_role;

revoke all on function public.signal_typing(uuid, boolean) from public, anon;
grant execute on function public.signal_typing(uuid, boolean) to authenticated;

revoke all on function private.rooms_broadcast() from public, anon, authenticated;
