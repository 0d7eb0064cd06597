-- People: profiles, admins, sign-out log, start permissions, local chat keys
-- and the avatars bucket.
--
-- Conventions of every migration here:
-- * Tables the interface reads by name live in public, each with row security.
-- * Policies are granted `to authenticated` and ask `(select auth.uid())` so it
--   is evaluated once per statement; predicates shared by several policies
--   live in the `private` schema, which the REST interface does not expose.
-- * Functions are revoked from public and anon and granted to authenticated.
--   `security definer` only where a caller must reach rows the policies hide,
--   always with a fixed search_path and a permission check first.
-- * Error texts are meant for people and never contain "does not exist" or
--   "schema cache": the interface reads those as "the backend lacks this".

-- Section - Private helpers

create schema if not exists private;
grant usage on schema private to authenticated, service_role;

-- Text that is not a UUID gives null instead of an error; policies use it on
-- storage paths and channel names, which any caller can choose.
create function private.try_uuid(t text) returns uuid
language plpgsql immutable set search_path = pg_catalog as $$
begin
  return t::uuid;
exception when others then
  return null;
end
$$;

-- Section - Admins

-- Admin rights. Only the service role writes (or reads) this table: there are
-- no policies for API users, and is_admin() answers for the caller alone.
create table public.admins (
  user_id uuid primary key references auth.users (id) on delete cascade,
  created_at timestamptz not null default now()
);
alter table public.admins enable row level security;
revoke all on public.admins from anon, authenticated;

-- Security definer because admins is unreadable to API users; it only tells
-- the caller about themselves.
create function public.is_admin() returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.admins a where a.user_id = (select auth.uid()))
$$;

-- Security definer for the same reason; the ids of admins are shown as badges
-- to every signed-in user.
create function public.list_admin_ids() returns uuid[]
language sql stable security definer set search_path = '' as $$
  select coalesce(array_agg(a.user_id order by a.user_id), '{}') from public.admins a
  where (select auth.uid()) is not null
$$;

-- Section - Profiles

create table public.profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  display_name text not null default '',
  role text not null default '',
  status text not null default '',
  avatar_url text,
  skills text[] not null default '{}',
  languages text[] not null default '{}',
  domains text[] not null default '{}',
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index profiles_role_idx on public.profiles (role);
alter table public.profiles enable row level security;

create function private.is_lead(uid uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (select 1 from public.profiles p where p.id = uid and p.role = 'Leadership')
$$;

-- Leads and admins may use the lead desk and start any chat.
create function private.has_desk_access() returns boolean
language sql stable set search_path = '' as $$
  select private.is_lead((select auth.uid())) or public.is_admin()
$$;

-- True when the statement runs as neither API user role: the service role,
-- a migration, or a security definer function of ours acting on its own rules.
create function private.is_backend() returns boolean
language sql stable set search_path = '' as $$
  select current_user not in ('authenticated', 'anon')
$$;

create policy "Profiles are visible to signed-in users" on public.profiles
  for select to authenticated using (true);
create policy "Users create their own profile" on public.profiles
  for insert to authenticated with check (id = (select auth.uid()));
create policy "Users update their own profile" on public.profiles
  for update to authenticated using (id = (select auth.uid())) with check (id = (select auth.uid()));
create policy "Admins update any profile" on public.profiles
  for update to authenticated using (public.is_admin()) with check (public.is_admin());

-- Only admins and the backend give or take "Leadership". An upsert runs the
-- insert trigger first even when the row exists, so the stored role is looked
-- up there too: a lead saving an unchanged profile passes. Invoker rights, so
-- that is_backend() sees the role of the statement.
create function private.profiles_guard_role() returns trigger
language plpgsql set search_path = '' as $$
declare
  stored text;
begin
  if private.is_backend() or public.is_admin() then
    return new;
  end if;
  if tg_op = 'UPDATE' then
    stored := old.role;
  else
    select p.role into stored from public.profiles p where p.id = new.id;
  end if;
  if new.role is distinct from coalesce(stored, '')
     and (new.role = 'Leadership' or stored = 'Leadership') then
    raise exception 'Only an admin can give or take the Leadership role.' using errcode = '42501';
  end if;
  return new;
end
$$;

create trigger profiles_guard_role before insert or update on public.profiles
  for each row execute function private.profiles_guard_role();

-- Section - Sign-out log

create table public.sign_outs (
  id bigint generated always as identity primary key,
  user_id uuid not null references auth.users (id) on delete cascade,
  signed_out_at timestamptz not null default now()
);
create index sign_outs_user_idx on public.sign_outs (user_id, signed_out_at);
alter table public.sign_outs enable row level security;

create policy "Admins read sign-outs" on public.sign_outs
  for select to authenticated using (public.is_admin());

-- Security definer so that the row carries the caller's id and the server's
-- time; users have no insert rights on the log.
create function public.log_sign_out() returns void
language plpgsql security definer set search_path = '' as $$
begin
  if (select auth.uid()) is null then
    raise exception 'Sign in first.' using errcode = '42501';
  end if;
  insert into public.sign_outs (user_id) values ((select auth.uid()));
end
$$;

-- Section - Chat start permissions

create table public.chat_permissions (
  user_id uuid primary key references auth.users (id) on delete cascade,
  can_start_direct boolean not null default false,
  can_start_group boolean not null default false,
  updated_at timestamptz not null default now()
);
alter table public.chat_permissions enable row level security;

create policy "Users read their own chat permissions" on public.chat_permissions
  for select to authenticated using (user_id = (select auth.uid()) or public.is_admin());
create policy "Admins grant chat permissions" on public.chat_permissions
  for insert to authenticated with check (public.is_admin());
create policy "Admins change chat permissions" on public.chat_permissions
  for update to authenticated using (public.is_admin()) with check (public.is_admin());
create policy "Admins remove chat permissions" on public.chat_permissions
  for delete to authenticated using (public.is_admin());

-- Section - Local chat keys

-- The local network trusts this table to bind a Noise static key to a person,
-- so a row is only ever written under its author's own id.
create table public.local_chat_keys (
  user_id uuid not null references public.profiles (id) on delete cascade,
  public_key text not null check (public_key ~ '^[0-9a-f]{64}$'),
  created_at timestamptz not null default now(),
  primary key (user_id, public_key)
);
alter table public.local_chat_keys enable row level security;

create policy "Local chat keys are visible to signed-in users" on public.local_chat_keys
  for select to authenticated using (true);
create policy "Users publish their own local chat keys" on public.local_chat_keys
  for insert to authenticated with check (user_id = (select auth.uid()));
create policy "Users withdraw their own local chat keys" on public.local_chat_keys
  for delete to authenticated using (user_id = (select auth.uid()));

-- A key may be published before the user ever saved a profile; the key needs
-- a profile row to hang off, so one is made with the name the interface shows
-- for users without a row (the e-mail's local part, words capitalised).
-- Security definer because it reads auth.users. A row claiming someone else's
-- id is refused by the insert policy after this trigger, which rolls the
-- profile back with it.
create function private.local_chat_keys_ensure_profile() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  address text;
begin
  if not exists (select 1 from public.profiles p where p.id = new.user_id) then
    select u.email into address from auth.users u where u.id = new.user_id;
    insert into public.profiles (id, display_name)
    values (new.user_id, coalesce((
      select string_agg(upper(left(w, 1)) || substr(w, 2), ' ' order by n)
      from unnest(string_to_array(trim(regexp_replace(split_part(coalesce(address, ''), '@', 1), '[._-]+', ' ', 'g')), ' '))
           with ordinality as t(w, n)
      where w <> ''), ''))
    on conflict (id) do nothing;
  end if;
  return new;
end
$$;

create trigger local_chat_keys_ensure_profile before insert on public.local_chat_keys
  for each row execute function private.local_chat_keys_ensure_profile();

-- Section - Avatars bucket

-- One picture per user at <user id>/avatar.jpg, read through public links.
insert into storage.buckets (id, name, public, file_size_limit)
values ('avatars', 'avatars', true, 8388608)
on conflict (id) do nothing;

create policy "Avatars are visible to signed-in users" on storage.objects
  for select to authenticated using (bucket_id = 'avatars');
create policy "Users upload into their own avatar folder" on storage.objects
  for insert to authenticated
  with check (bucket_id = 'avatars' and (storage.foldername(name))[1] = (select auth.uid())::text);
create policy "Users replace files in their own avatar folder" on storage.objects
  for update to authenticated
  using (bucket_id = 'avatars' and (storage.foldername(name))[1] = (select auth.uid())::text)
  with check (bucket_id = 'avatars' and (storage.foldername(name))[1] = (select auth.uid())::text);
create policy "Users remove files from their own avatar folder" on storage.objects
  for delete to authenticated
  using (bucket_id = 'avatars' and (storage.foldername(name))[1] = (select auth.uid())::text);

-- Section - Grants

revoke all on function private.try_uuid(text), private.is_lead(uuid), private.has_desk_access(),
  private.is_backend(), private.profiles_guard_role(), private.local_chat_keys_ensure_profile() from public, anon;
grant execute on function private.try_uuid(text), private.is_lead(uuid), private.has_desk_access(),
  private.is_backend() to authenticated, service_role;

revoke all on function public.is_admin(), public.list_admin_ids(), public.log_sign_out() from public, anon;
grant execute on function public.is_admin(), public.list_admin_ids(), public.log_sign_out() to authenticated, service_role;
