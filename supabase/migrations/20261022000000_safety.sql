-- Safety: blocks, reports, removing one's own messages and deleting one's
-- account. The interface calls this "the safety SQL script".

-- Section - Blocks

-- A row means the blocker blocked the other person. Blocking stops direct
-- messages either way; only the blocker sees the row.
create table public.blocks (
  blocker_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  blocked_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  primary key (blocker_id, blocked_id),
  constraint blocks_not_self check (blocker_id <> blocked_id)
);
create index blocks_blocked_idx on public.blocks (blocked_id);
alter table public.blocks enable row level security;

create policy "Users see whom they blocked" on public.blocks
  for select to authenticated using (blocker_id = (select auth.uid()));
create policy "Users block as themselves" on public.blocks
  for insert to authenticated with check (blocker_id = (select auth.uid()));
create policy "Users lift their own blocks" on public.blocks
  for delete to authenticated using (blocker_id = (select auth.uid()));

-- Posting is now also closed in a direct chat when either side blocked the
-- other. Security definer: the caller cannot read the other side's blocks.
create or replace function private.can_send(cid uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (
    select 1 from public.conversations c
    where c.id = cid
      and not (c.kind in ('group', 'room') and c.muted)
      and not (c.kind = 'direct' and exists (
        select 1
        from public.conversation_members other
        join public.blocks b
          on (b.blocker_id = other.user_id and b.blocked_id = (select auth.uid()))
          or (b.blocker_id = (select auth.uid()) and b.blocked_id = other.user_id)
        where other.conversation_id = c.id and other.user_id <> (select auth.uid()))))
$$;

-- True when the other member of a direct chat blocked the caller. Security
-- definer because that block row is the other person's; it answers only to
-- members of the chat.
create function public.direct_send_blocked(cid uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select private.is_member(cid) and exists (
    select 1
    from public.conversations c
    join public.conversation_members other on other.conversation_id = c.id
    join public.blocks b on b.blocker_id = other.user_id and b.blocked_id = (select auth.uid())
    where c.id = cid and c.kind = 'direct' and other.user_id <> (select auth.uid()))
$$;

-- Section - Reports

-- A report keeps a copy of the message text, so it survives the message's
-- removal and the deletion of either account.
create table public.reports (
  id uuid primary key default gen_random_uuid(),
  message_id uuid references public.messages (id) on delete set null,
  conversation_id uuid references public.conversations (id) on delete set null,
  reporter_id uuid references auth.users (id) on delete set null,
  reported_user_id uuid references auth.users (id) on delete set null,
  reason text not null check (reason in ('harassment', 'spam', 'leak', 'other')),
  note text not null default '' check (char_length(note) <= 1000),
  message_body text,
  message_attachment_name text,
  created_at timestamptz not null default now()
);
create index reports_reporter_idx on public.reports (reporter_id);
create index reports_message_idx on public.reports (message_id);
alter table public.reports enable row level security;

create policy "Reporters and admins read reports" on public.reports
  for select to authenticated using (reporter_id = (select auth.uid()) or public.is_admin());

-- Security definer: reports are written only here, with the copy of the
-- message taken by the backend rather than sent by the reporter.
create function public.report_message(target uuid, report_reason text, report_note text) returns uuid
language plpgsql security definer set search_path = '' as $$
declare
  me uuid := (select auth.uid());
  msg public.messages;
  clean_note text := trim(coalesce(report_note, ''));
  rid uuid;
begin
  if me is null then
    raise exception 'Sign in first.' using errcode = '42501';
  end if;
  select * into msg from public.messages m where m.id = target;
  if msg.id is null or not private.is_member(msg.conversation_id) then
    raise exception 'That message is not in any of your chats.' using errcode = '42501';
  end if;
  if msg.sender_id = me then
    raise exception 'You cannot report your own message.' using errcode = '22023';
  end if;
  if report_reason is null or report_reason not in ('harassment', 'spam', 'leak', 'other') then
    raise exception 'Choose a reason for the report.' using errcode = '22023';
  end if;
  if char_length(clean_note) > 1000 then
    raise exception 'Keep the note under 1000 characters.' using errcode = '22023';
  end if;
  insert into public.reports (message_id, conversation_id, reporter_id, reported_user_id, reason, note,
                              message_body, message_attachment_name)
  values (msg.id, msg.conversation_id, me, msg.sender_id, report_reason, clean_note,
          msg.body, msg.attachment_name)
  returning id into rid;
  return rid;
end
$$;

-- Section - Removing one's own message

-- Removes the message's contents for everyone and returns its storage objects
-- ([{bucket, path}]) for the caller to remove. Security definer: members have
-- no update rights on messages.
create function public.delete_own_message(message_id uuid) returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  me uuid := (select auth.uid());
  msg public.messages;
begin
  if me is null then
    raise exception 'Sign in first.' using errcode = '42501';
  end if;
  select * into msg from public.messages m where m.id = delete_own_message.message_id;
  if msg.id is null or msg.sender_id is distinct from me then
    raise exception 'You can only delete your own messages.' using errcode = '42501';
  end if;
  update public.messages m
     set body = null, attachment_path = null, attachment_name = null, attachment_mime = null,
         attachment_size = null, deleted_at = coalesce(m.deleted_at, now())
   where m.id = msg.id;
  return case when msg.attachment_path is null then '[]'::jsonb
              else jsonb_build_array(jsonb_build_object('bucket', 'chat-files', 'path', msg.attachment_path)) end;
end
$$;

-- Section - Deleting one's own account

-- Removes the login (and with it everything that hangs off it), empties the
-- user's messages, keeps reports without the reporter, and returns the
-- storage objects ([{bucket, path}]) the client then removes: the avatar
-- folder and the user's chat files. Security definer: it deletes from
-- auth.users and reads storage.objects.
create function public.delete_own_account() returns jsonb
language plpgsql security definer set search_path = '' as $$
declare
  me uuid := (select auth.uid());
  objects jsonb;
begin
  if me is null then
    raise exception 'Sign in first.' using errcode = '42501';
  end if;
  select coalesce(jsonb_agg(jsonb_build_object('bucket', b, 'path', p) order by b, p), '[]'::jsonb)
    into objects
    from (
      select o.bucket_id as b, o.name as p from storage.objects o
       where o.bucket_id = 'avatars' and (storage.foldername(o.name))[1] = me::text
      union
      select o.bucket_id, o.name from storage.objects o
       where o.bucket_id = 'chat-files' and (o.owner = me or o.owner_id = me::text)
      union
      select 'chat-files', m.attachment_path from public.messages m
       where m.sender_id = me and m.attachment_path is not null
    ) found;
  update public.messages m
     set body = null, attachment_path = null, attachment_name = null, attachment_mime = null,
         attachment_size = null, deleted_at = coalesce(m.deleted_at, now())
   where m.sender_id = me;
  delete from auth.users u where u.id = me;
  return objects;
end
$$;

-- Section - Grants

revoke all on function public.direct_send_blocked(uuid), public.report_message(uuid, text, text),
  public.delete_own_message(uuid), public.delete_own_account() from public, anon;
grant execute on function public.direct_send_blocked(uuid), public.report_message(uuid, text, text),
  public.delete_own_message(uuid), public.delete_own_account() to authenticated, service_role;
