-- Base that a hosted project provides before any project migration runs:
-- API roles, the auth / storage / realtime schemas and the realtime publication.
-- Applied once per database by the gateway (recorded in standin_meta.migrations).

-- Section - Roles
-- anon, authenticated and service_role never log in; the gateway connects as
-- authenticator and switches to one of them per request.
-- Roles belong to the whole cluster; a second database finds them in place.
do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
end
$$;
grant anon, authenticated, service_role to authenticator;

-- Extensions live in their own schema, which is on every role's search path.
create schema extensions;
grant usage on schema extensions to anon, authenticated, service_role;
create extension if not exists pgcrypto with schema extensions;
create extension if not exists "uuid-ossp" with schema extensions;
do $$ begin
  execute format('alter database %I set search_path = "$user", public, extensions', current_database());
end $$;
set search_path = "$user", public, extensions;

grant usage on schema public to anon, authenticated, service_role;
alter default privileges in schema public grant all on tables to anon, authenticated, service_role;
alter default privileges in schema public grant all on sequences to anon, authenticated, service_role;
alter default privileges in schema public grant execute on functions to anon, authenticated, service_role;

-- Section - Auth
create schema auth;
grant usage on schema auth to anon, authenticated, service_role;

create table auth.users (
  id uuid primary key default gen_random_uuid(),
  aud text not null default 'authenticated',
  role text not null default 'authenticated',
  email text unique,
  phone text,
  email_confirmed_at timestamptz,
  confirmation_sent_at timestamptz,
  last_sign_in_at timestamptz,
  raw_app_meta_data jsonb not null default '{"provider":"email","providers":["email"]}',
  raw_user_meta_data jsonb not null default '{}',
  is_anonymous boolean not null default false,
  is_sso_user boolean not null default false,
  phone_confirmed_at timestamptz,
  banned_until timestamptz,
  deleted_at timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

-- One row per signed-in device; refresh tokens hang off it.
create table auth.sessions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

-- Only a SHA-256 of each refresh token is stored.
create table auth.refresh_tokens (
  id bigserial primary key,
  token_hash text not null unique,
  session_id uuid not null references auth.sessions (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  revoked boolean not null default false,
  created_at timestamptz not null default now()
);

-- E-mail one-time codes; only a hash of the code is stored.
create table auth.one_time_codes (
  id bigserial primary key,
  user_id uuid not null references auth.users (id) on delete cascade,
  code_hash text not null,
  attempts int not null default 0,
  used boolean not null default false,
  created_at timestamptz not null default now(),
  expires_at timestamptz not null
);

create function auth.jwt() returns jsonb
language sql stable as $$
  select coalesce(nullif(current_setting('request.jwt.claims', true), ''), '{}')::jsonb
$$;

create function auth.uid() returns uuid
language sql stable as $$
  select nullif(auth.jwt() ->> 'sub', '')::uuid
$$;

create function auth.role() returns text
language sql stable as $$
  select nullif(auth.jwt() ->> 'role', '')
$$;

create function auth.email() returns text
language sql stable as $$
  select nullif(auth.jwt() ->> 'email', '')
$$;

grant execute on function auth.jwt(), auth.uid(), auth.role(), auth.email() to anon, authenticated, service_role;
grant select on auth.users to service_role;
-- The gateway checks, per request, that a user token's session still exists.
grant usage on schema auth to authenticator;
grant select on auth.sessions to authenticator;

-- Section - Storage
create schema storage;
grant usage on schema storage to anon, authenticated, service_role;

create table storage.buckets (
  id text primary key,
  name text not null unique,
  owner uuid,
  public boolean not null default false,
  file_size_limit bigint,
  allowed_mime_types text[],
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create table storage.objects (
  id uuid primary key default gen_random_uuid(),
  bucket_id text not null references storage.buckets (id),
  name text not null,
  owner uuid,
  owner_id text,
  metadata jsonb,
  path_tokens text[] generated always as (string_to_array(name, '/')) stored,
  version text,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  last_accessed_at timestamptz not null default now(),
  unique (bucket_id, name)
);

alter table storage.buckets enable row level security;
alter table storage.objects enable row level security;
grant all on storage.objects to anon, authenticated, service_role;
grant select on storage.buckets to anon, authenticated;
grant all on storage.buckets to service_role;

create policy "Buckets are visible to everyone" on storage.buckets for select using (true);

create function storage.foldername(name text) returns text[]
language sql immutable as $$
  select (string_to_array(name, '/'))[1:greatest(array_length(string_to_array(name, '/'), 1) - 1, 0)]
$$;

create function storage.filename(name text) returns text
language sql immutable as $$
  select (string_to_array(name, '/'))[array_length(string_to_array(name, '/'), 1)]
$$;

create function storage.extension(name text) returns text
language sql immutable as $$
  select case when storage.filename(name) like '%.%'
    then reverse(split_part(reverse(storage.filename(name)), '.', 1)) else '' end
$$;

grant execute on function storage.foldername(text), storage.filename(text), storage.extension(text)
  to anon, authenticated, service_role;

-- Section - Realtime
create schema realtime;
grant usage on schema realtime to anon, authenticated, service_role;

create publication supabase_realtime;

-- Private channels are authorised by the row security of this table:
-- a select policy grants receiving, an insert policy grants sending.
create table realtime.messages (
  id bigserial primary key,
  topic text not null,
  extension text not null,
  event text,
  payload jsonb,
  private boolean not null default true,
  inserted_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
alter table realtime.messages enable row level security;
grant select, insert on realtime.messages to anon, authenticated;
grant all on realtime.messages to service_role;
grant usage on sequence realtime.messages_id_seq to anon, authenticated, service_role;

create function realtime.topic() returns text
language sql stable as $$
  select nullif(current_setting('realtime.topic', true), '')
$$;
grant execute on function realtime.topic() to anon, authenticated, service_role;

-- Changes of published tables are captured by a row trigger that queues the
-- old and new row and wakes the gateway with NOTIFY (payload: the queue id).
-- The queue lives outside the API roles' reach.
create schema realtime_capture;

create unlogged table realtime_capture.changes (
  id bigserial primary key,
  schema_name text not null,
  table_name text not null,
  op text not null,
  record jsonb,
  old_record jsonb,
  full_old boolean not null default false,
  committed_at timestamptz not null default clock_timestamp()
);

-- It runs as the table owner of the queue because the writing role (anon,
-- authenticated) has no rights on realtime_capture; it only copies the row.
create function realtime_capture.capture() returns trigger
language plpgsql security definer set search_path = pg_catalog as $$
declare
  new_id bigint;
begin
  insert into realtime_capture.changes (schema_name, table_name, op, record, old_record, full_old)
  values (tg_table_schema, tg_table_name, tg_op,
          case when tg_op in ('INSERT', 'UPDATE') then to_jsonb(new) end,
          case when tg_op in ('UPDATE', 'DELETE') then to_jsonb(old) end,
          (select relreplident = 'f' from pg_class where oid = tg_relid))
  returning id into new_id;
  perform pg_notify('realtime_changes', new_id::text);
  return null;
end
$$;

-- Keeps exactly the published tables wired to the capture trigger.
create function realtime_capture.sync_triggers() returns void
language plpgsql security definer set search_path = pg_catalog as $$
declare
  r record;
begin
  for r in
    select n.nspname as schema_name, c.relname as table_name
    from pg_trigger t
    join pg_class c on c.oid = t.tgrelid
    join pg_namespace n on n.oid = c.relnamespace
    where t.tgname = 'realtime_capture_changes'
      and not exists (select 1 from pg_publication_tables p
                      where p.pubname = 'supabase_realtime'
                        and p.schemaname = n.nspname and p.tablename = c.relname)
  loop
    execute format('drop trigger realtime_capture_changes on %I.%I', r.schema_name, r.table_name);
  end loop;
  for r in
    select p.schemaname as schema_name, p.tablename as table_name
    from pg_publication_tables p
    where p.pubname = 'supabase_realtime'
      and not exists (select 1 from pg_trigger t
                      join pg_class c on c.oid = t.tgrelid
                      join pg_namespace n on n.oid = c.relnamespace
                      where t.tgname = 'realtime_capture_changes'
                        and n.nspname = p.schemaname and c.relname = p.tablename)
  loop
    execute format('create trigger realtime_capture_changes after insert or update or delete on %I.%I '
                   'for each row execute function realtime_capture.capture()', r.schema_name, r.table_name);
  end loop;
end
$$;

-- Which of the given callers may select a changed row, judged on the row as it
-- was when it changed (a later update or delete does not hide it). Called by
-- the gateway as authenticator, which switches to each caller's role and
-- claims in turn and applies the select policies that bind that role.
create function realtime_capture.visible(p_schema text, p_table text, p_row jsonb, p_callers jsonb)
returns boolean[]
language plpgsql as $$
declare
  -- Looked up in the catalog: authenticator itself need not have rights on the schema.
  rel regclass := (select c.oid from pg_class c join pg_namespace n on n.oid = c.relnamespace
                    where n.nspname = p_schema and c.relname = p_table);
  secured boolean := (select relrowsecurity from pg_class where oid = rel);
  -- Per role: 'all' (no row security applies), 'none' (no select right or no
  -- policy), or the query that applies its select policies to the row.
  checks jsonb := '{}';
  role_name text;
  q text;
  c jsonb;
  ok boolean;
  out boolean[] := '{}';
begin
  for role_name in select distinct value ->> 'role' from jsonb_array_elements(p_callers) loop
    if not has_table_privilege(role_name, rel, 'select') then
      q := 'none';
    elsif not secured or (select rolbypassrls from pg_roles where rolname = role_name) then
      q := 'all';
    else
      -- Permissive policies or-ed, restrictive ones and-ed, over the row as a
      -- record named like the table.
      select format('select exists(select 1 from jsonb_populate_record(null::%s, $1) as %I where (%s)%s)',
                    rel, p_table,
                    string_agg('(' || pg_get_expr(p.polqual, p.polrelid) || ')', ' or ') filter (where p.polpermissive),
                    coalesce(' and ' || string_agg('(' || pg_get_expr(p.polqual, p.polrelid) || ')', ' and ') filter (where not p.polpermissive), ''))
        into q
        from pg_policy p
       where p.polrelid = rel and p.polcmd in ('r', '*') and p.polqual is not null
         and (0 = any(p.polroles) or (select oid from pg_roles where rolname = role_name) = any(p.polroles))
      having count(*) filter (where p.polpermissive) > 0;
    end if;
    checks := checks || jsonb_build_object(role_name, coalesce(q, 'none'));
  end loop;
  -- One subtransaction for all callers; should a policy raise, each caller is
  -- checked again in a subtransaction of its own.
  begin
    for c in select value from jsonb_array_elements(p_callers) loop
      out := out || realtime_capture.visible_one(c, checks ->> (c ->> 'role'), p_row);
    end loop;
  exception when others then
    out := '{}';
    for c in select value from jsonb_array_elements(p_callers) loop
      begin
        ok := realtime_capture.visible_one(c, checks ->> (c ->> 'role'), p_row);
      exception when others then
        ok := false;
      end;
      out := out || ok;
    end loop;
  end;
  perform set_config('role', 'none', true);
  return out;
end
$$;

-- Applies one caller's check; switches to the caller's role and claims first.
create function realtime_capture.visible_one(c jsonb, q text, p_row jsonb) returns boolean
language plpgsql as $$
declare
  ok boolean;
begin
  if q = 'none' then return false; end if;
  if q = 'all' then return true; end if;
  perform set_config('role', c ->> 'role', true),
          set_config('request.jwt.claims', (c -> 'claims')::text, true),
          set_config('request.jwt.claim.sub', coalesce(c -> 'claims' ->> 'sub', ''), true),
          set_config('request.jwt.claim.role', c ->> 'role', true);
  execute q into ok using p_row;
  -- Back to authenticator for the next caller.
  perform set_config('role', 'none', true);
  return coalesce(ok, false);
end
$$;
revoke execute on function realtime_capture.visible_one(jsonb, text, jsonb) from public;
grant execute on function realtime_capture.visible_one(jsonb, text, jsonb) to authenticator;
revoke execute on function realtime_capture.visible(text, text, jsonb, jsonb) from public;
grant usage on schema realtime_capture to authenticator;
grant execute on function realtime_capture.visible(text, text, jsonb, jsonb) to authenticator;

create function realtime_capture.on_ddl() returns event_trigger
language plpgsql as $$
begin
  perform realtime_capture.sync_triggers();
end
$$;

create event trigger realtime_capture_publication on ddl_command_end
  when tag in ('CREATE PUBLICATION', 'ALTER PUBLICATION', 'CREATE TABLE', 'DROP TABLE')
  execute function realtime_capture.on_ddl();

-- Section - Schema cache
-- Any DDL tells the gateway to reload its catalog of tables, columns, keys and functions.
create function standin_meta.notify_schema_change() returns event_trigger
language plpgsql as $$
begin
  perform pg_notify('pgrst', 'reload schema');
end
$$;

create event trigger standin_schema_change on ddl_command_end
  execute function standin_meta.notify_schema_change();
