-- Team chat: conversations (direct, group, room), their members and messages,
-- the start-chat functions, read marks, the chat-files bucket, the typing and
-- presence channels and the realtime publication of chat tables.

-- Section - Tables

create table public.conversations (
  id uuid primary key default gen_random_uuid(),
  kind text not null default 'direct' check (kind in ('direct', 'group', 'room')),
  title text,
  description text,
  muted boolean not null default false,
  -- "<smaller user id>:<larger user id>" for direct chats: one chat per pair.
  direct_key text unique,
  created_by uuid references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  constraint conversations_direct_key_only_for_direct check (kind = 'direct' or direct_key is null)
);
create index conversations_kind_idx on public.conversations (kind);

create table public.conversation_members (
  conversation_id uuid not null references public.conversations (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  joined_at timestamptz not null default now(),
  last_read_at timestamptz,
  -- Messages created at or before this time are hidden for this member.
  cleared_at timestamptz,
  primary key (conversation_id, user_id)
);
create index conversation_members_user_idx on public.conversation_members (user_id);

create table public.messages (
  id uuid primary key default gen_random_uuid(),
  conversation_id uuid not null references public.conversations (id) on delete cascade,
  -- Null once the sender's account is gone.
  sender_id uuid default auth.uid() references auth.users (id) on delete set null,
  body text check (char_length(body) <= 4000),
  created_at timestamptz not null default now(),
  attachment_path text,
  attachment_name text,
  attachment_mime text,
  attachment_size bigint check (attachment_size >= 0),
  -- Set when the sender removed the message for everyone; its contents are gone.
  deleted_at timestamptz,
  -- An attachment lives in its own conversation's folder of chat-files.
  constraint messages_attachment_in_own_folder
    check (attachment_path is null or starts_with(attachment_path, conversation_id::text || '/'))
);
create index messages_conversation_created_idx on public.messages (conversation_id, created_at);
create index messages_sender_idx on public.messages (sender_id);

alter table public.conversations enable row level security;
alter table public.conversation_members enable row level security;
alter table public.messages enable row level security;

-- Section - Helpers

-- Security definer so that policies on conversation_members can ask about
-- membership without recursing into their own policy.
create function private.is_member(cid uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.conversation_members m
                 where m.conversation_id = cid and m.user_id = (select auth.uid()))
$$;

-- Whether the caller may post into the conversation right now. Groups and
-- rooms can be muted by an admin; the blocking rules for direct chats are
-- added by the safety migration. Security definer: it reads rows of the
-- conversation that the caller's policies may not show.
create or replace function private.can_send(cid uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.conversations c
                 where c.id = cid and not (c.kind in ('group', 'room') and c.muted))
$$;

-- The caller may start direct chats (kind 'direct') or groups (kind 'group').
create function private.may_start(kind text) returns boolean
language sql stable security definer set search_path = '' as $$
  select private.has_desk_access() or exists (
    select 1 from public.chat_permissions p
    where p.user_id = (select auth.uid())
      and case kind when 'group' then p.can_start_group else p.can_start_direct end)
$$;

-- Server-side values of a new message: its time, its sender's default and no
-- removal mark, whatever the client sent. Invoker rights.
create function private.messages_stamp() returns trigger
language plpgsql set search_path = '' as $$
begin
  if not private.is_backend() then
    new.created_at := now();
    new.deleted_at := null;
  end if;
  return new;
end
$$;

create trigger messages_stamp before insert on public.messages
  for each row execute function private.messages_stamp();

-- Section - Row security

create policy "Conversations are visible to members, rooms to everyone" on public.conversations
  for select to authenticated using (kind = 'room' or private.is_member(id));
-- Admins moderate (mute) groups and rooms they are not in.
create policy "Admins see every conversation" on public.conversations
  for select to authenticated using (public.is_admin());
create policy "Admins change conversations" on public.conversations
  for update to authenticated using (public.is_admin()) with check (public.is_admin());

create policy "Members are visible to the conversation's members" on public.conversation_members
  for select to authenticated using (user_id = (select auth.uid()) or private.is_member(conversation_id));

create policy "Messages are visible to the conversation's members" on public.messages
  for select to authenticated using (private.is_member(conversation_id));
create policy "Members post as themselves where sending is open" on public.messages
  for insert to authenticated
  with check (sender_id = (select auth.uid())
              and private.is_member(conversation_id)
              and private.can_send(conversation_id));

-- Section - Start-chat functions
-- Security definer: they look people up by e-mail in auth.users and create
-- conversations and member rows, which API users cannot write directly.

create function private.direct_chat_between(a uuid, b uuid) returns uuid
language plpgsql security definer set search_path = '' as $$
declare
  key text := least(a::text, b::text) || ':' || greatest(a::text, b::text);
  cid uuid;
begin
  insert into public.conversations (kind, direct_key, created_by)
  values ('direct', key, a)
  on conflict (direct_key) do nothing
  returning id into cid;
  if cid is null then
    select c.id into cid from public.conversations c where c.direct_key = key;
  end if;
  insert into public.conversation_members (conversation_id, user_id)
  values (cid, a), (cid, b)
  on conflict do nothing;
  return cid;
end
$$;

create function public.start_direct_chat(other_email text) returns uuid
language plpgsql security definer set search_path = '' as $$
declare
  me uuid := (select auth.uid());
  other uuid;
begin
  if me is null then
    raise exception 'Sign in first.' using errcode = '42501';
  end if;
  if not private.may_start('direct') then
    raise exception 'You need an admin''s permission to start a new chat.' using errcode = '42501';
  end if;
  select u.id into other from auth.users u where lower(u.email) = lower(trim(other_email));
  if other is null then
    raise exception 'No account uses that email address.' using errcode = 'P0001';
  end if;
  if other = me then
    raise exception 'You cannot start a chat with yourself.' using errcode = '22023';
  end if;
  return private.direct_chat_between(me, other);
end
$$;

create function public.start_leader_chat(other uuid) returns uuid
language plpgsql security definer set search_path = '' as $$
declare
  me uuid := (select auth.uid());
begin
  if me is null then
    raise exception 'Sign in first.' using errcode = '42501';
  end if;
  if other = me then
    raise exception 'You cannot start a chat with yourself.' using errcode = '22023';
  end if;
  if not private.is_lead(me) or not private.is_lead(other) then
    raise exception 'Leadership chats are only between members of Leadership.' using errcode = '42501';
  end if;
  return private.direct_chat_between(me, other);
end
$$;

create function public.start_group_chat(group_title text, member_emails text[]) returns uuid
language plpgsql security definer set search_path = '' as $$
declare
  me uuid := (select auth.uid());
  my_email text;
  title text := trim(coalesce(group_title, ''));
  wanted text[];
  missing text;
  cid uuid;
begin
  if me is null then
    raise exception 'Sign in first.' using errcode = '42501';
  end if;
  if not private.may_start('group') then
    raise exception 'You need an admin''s permission to start a group chat.' using errcode = '42501';
  end if;
  if char_length(title) < 1 or char_length(title) > 80 then
    raise exception 'Give the group a name up to 80 characters.' using errcode = '22023';
  end if;
  select lower(u.email) into my_email from auth.users u where u.id = me;
  select coalesce(array_agg(distinct e), '{}') into wanted
  from (select lower(trim(x)) as e from unnest(coalesce(member_emails, '{}')) as x) t
  where e <> '' and e is distinct from my_email;
  if cardinality(wanted) = 0 then
    raise exception 'Add at least one other person.' using errcode = '22023';
  end if;
  if cardinality(wanted) > 49 then
    raise exception 'Groups can include up to 50 people.' using errcode = '22023';
  end if;
  select e into missing from unnest(wanted) as e
  where not exists (select 1 from auth.users u where lower(u.email) = e)
  order by e limit 1;
  if missing is not null then
    raise exception 'No account uses %.', missing using errcode = 'P0001';
  end if;
  insert into public.conversations (kind, title, created_by) values ('group', title, me) returning id into cid;
  insert into public.conversation_members (conversation_id, user_id)
  select cid, me
  union
  select cid, u.id from auth.users u where lower(u.email) = any (wanted);
  return cid;
end
$$;

-- Section - Read marks

-- Security definer: members have no update rights on their member row; this
-- moves only the caller's own mark, and only forward.
create function public.mark_conversation_read(cid uuid, read_up_to timestamptz) returns void
language plpgsql security definer set search_path = '' as $$
begin
  if (select auth.uid()) is null then
    raise exception 'Sign in first.' using errcode = '42501';
  end if;
  update public.conversation_members m
     set last_read_at = least(read_up_to, now())
   where m.conversation_id = cid and m.user_id = (select auth.uid())
     and (m.last_read_at is null or m.last_read_at < least(read_up_to, now()));
end
$$;

-- Section - chat-files bucket

-- Attachments at <conversation id>/<random id>/<file name>, readable and
-- writable by the conversation's members; an uploader sees and removes their
-- own files, also after leaving (or deleting their account).
insert into storage.buckets (id, name, public, file_size_limit)
values ('chat-files', 'chat-files', false, 26214400)
on conflict (id) do nothing;

create policy "Members read their conversations' files" on storage.objects
  for select to authenticated
  using (bucket_id = 'chat-files'
         and (private.is_member(private.try_uuid((storage.foldername(name))[1]))
              or owner = (select auth.uid()) or owner_id = (select auth.uid())::text));
create policy "Members upload into their conversations' folders" on storage.objects
  for insert to authenticated
  with check (bucket_id = 'chat-files' and private.is_member(private.try_uuid((storage.foldername(name))[1])));
create policy "Uploaders remove their own chat files" on storage.objects
  for delete to authenticated
  using (bucket_id = 'chat-files'
         and (owner = (select auth.uid()) or owner_id = (select auth.uid())::text));

-- Section - Realtime channels

-- "typing:<conversation id>" is private to the conversation's members;
-- "presence:people" is open to every signed-in user.
create policy "Members receive their conversations' typing and everyone presence" on realtime.messages
  for select to authenticated
  using ((realtime.topic() like 'typing:%'
          and private.is_member(private.try_uuid(substr(realtime.topic(), 8))))
         or realtime.topic() = 'presence:people');
create policy "Members send their conversations' typing and everyone presence" on realtime.messages
  for insert to authenticated
  with check ((realtime.topic() like 'typing:%'
               and private.is_member(private.try_uuid(substr(realtime.topic(), 8))))
              or realtime.topic() = 'presence:people');

alter publication supabase_realtime add table
  public.profiles, public.conversations, public.conversation_members, public.messages;

-- Section - Grants

revoke all on function private.is_member(uuid), private.can_send(uuid), private.may_start(text),
  private.messages_stamp(), private.direct_chat_between(uuid, uuid) from public, anon;
grant execute on function private.is_member(uuid), private.can_send(uuid), private.may_start(text)
  to authenticated, service_role;

revoke all on function public.start_direct_chat(text), public.start_leader_chat(uuid),
  public.start_group_chat(text, text[]), public.mark_conversation_read(uuid, timestamptz) from public, anon;
grant execute on function public.start_direct_chat(text), public.start_leader_chat(uuid),
  public.start_group_chat(text, text[]), public.mark_conversation_read(uuid, timestamptz)
  to authenticated, service_role;
