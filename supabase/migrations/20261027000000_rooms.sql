-- Rooms: open topic conversations with a page, links and an optional
-- submission form. The interface calls this "the rooms SQL script".
-- A room is a conversations row of kind 'room'; its listing and page are
-- readable by every signed-in user (see the conversations select policy),
-- its chat, links and member list by its members.

-- Section - Room columns

alter table public.conversations
  add column slug text unique,
  add column page text,
  add column page_updated_at timestamptz,
  add column form jsonb check (form is null or jsonb_typeof(form) = 'object');

-- A changed page gets a new update time unless the writer set one. Invoker rights.
create function private.conversations_stamp_page() returns trigger
language plpgsql set search_path = '' as $$
begin
  if new.page is distinct from (case when tg_op = 'UPDATE' then old.page end)
     and new.page_updated_at is not distinct from (case when tg_op = 'UPDATE' then old.page_updated_at end) then
    new.page_updated_at := case when new.page is null then null else now() end;
  end if;
  return new;
end
$$;

create trigger conversations_stamp_page before insert or update on public.conversations
  for each row execute function private.conversations_stamp_page();

-- Admins create, edit and remove rooms; other kinds are made by the start-chat
-- functions only.
create policy "Admins create rooms" on public.conversations
  for insert to authenticated with check (kind = 'room' and public.is_admin());
create policy "Admins remove rooms" on public.conversations
  for delete to authenticated using (kind = 'room' and public.is_admin());

-- Section - Links

create table public.room_resources (
  id uuid primary key default gen_random_uuid(),
  conversation_id uuid not null references public.conversations (id) on delete cascade,
  title text not null,
  url text not null check (url ~* '^(https?|mailto):'),
  created_at timestamptz not null default now()
);
create index room_resources_room_idx on public.room_resources (conversation_id, created_at);
alter table public.room_resources enable row level security;

create policy "Room links are visible to the room's members and admins" on public.room_resources
  for select to authenticated using (private.is_member(conversation_id) or public.is_admin());
create policy "Admins add room links" on public.room_resources
  for insert to authenticated with check (public.is_admin());
create policy "Admins change room links" on public.room_resources
  for update to authenticated using (public.is_admin()) with check (public.is_admin());
create policy "Admins remove room links" on public.room_resources
  for delete to authenticated using (public.is_admin());

-- Section - Submissions

create table public.room_submissions (
  id uuid primary key default gen_random_uuid(),
  conversation_id uuid not null references public.conversations (id) on delete cascade,
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  answers jsonb not null check (jsonb_typeof(answers) = 'object'),
  created_at timestamptz not null default now()
);
create index room_submissions_room_user_idx on public.room_submissions (conversation_id, user_id, created_at);
alter table public.room_submissions enable row level security;

create policy "Users read their own submissions, admins all" on public.room_submissions
  for select to authenticated using (user_id = (select auth.uid()) or public.is_admin());
create policy "Members submit to rooms with a form, as themselves" on public.room_submissions
  for insert to authenticated
  with check (user_id = (select auth.uid())
              and private.is_member(conversation_id)
              and exists (select 1 from public.conversations c
                          where c.id = conversation_id and c.kind = 'room' and c.form is not null));

-- Section - Joining and leaving
-- Security definer: member rows are written only by these functions, which
-- touch only the caller's own row of a room.

create function public.join_room(room_id uuid) returns void
language plpgsql security definer set search_path = '' as $$
begin
  if (select auth.uid()) is null then
    raise exception 'Sign in first.' using errcode = '42501';
  end if;
  if not exists (select 1 from public.conversations c where c.id = room_id and c.kind = 'room') then
    raise exception 'There is no such room.' using errcode = 'P0001';
  end if;
  insert into public.conversation_members (conversation_id, user_id)
  values (room_id, (select auth.uid()))
  on conflict do nothing;
end
$$;

create function public.leave_room(room_id uuid) returns void
language plpgsql security definer set search_path = '' as $$
begin
  if (select auth.uid()) is null then
    raise exception 'Sign in first.' using errcode = '42501';
  end if;
  delete from public.conversation_members m
   using public.conversations c
   where c.id = m.conversation_id and c.kind = 'room'
     and m.conversation_id = room_id and m.user_id = (select auth.uid());
end
$$;

-- Section - Grants

revoke all on function private.conversations_stamp_page() from public, anon;
revoke all on function public.join_room(uuid), public.leave_room(uuid) from public, anon;
grant execute on function public.join_room(uuid), public.leave_room(uuid) to authenticated, service_role;
