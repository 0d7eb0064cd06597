-- Profiles within the limits of the profile editor, and profile pictures only
-- from the project's own avatars bucket: every signed-in user loads the whole
-- directory, and every viewer's window fetches each picture.

-- Section - Field limits

-- Whether a list has at most `max_items` entries of at most `max_length`
-- characters each.
create function private.texts_fit(items text[], max_items int, max_length int) returns boolean
language sql immutable set search_path = '' as $$
  select cardinality(items) <= max_items
     and not exists (select 1 from unnest(items) x where char_length(x) > max_length)
$$;

-- The list cut to the same limits, first entries first.
create function private.texts_cut(items text[], max_items int, max_length int) returns text[]
language sql immutable set search_path = '' as $$
  select coalesce(array_agg(left(x, max_length) order by n), '{}')
    from unnest(items) with ordinality t(x, n)
   where n <= max_items
$$;

-- Rows written before these limits are cut to fit, so that the checks hold
-- for every row and their owners can go on saving them.
update public.profiles p
   set display_name = left(p.display_name, 40),
       role = left(p.role, 40),
       status = left(p.status, 80),
       skills = private.texts_cut(p.skills, 12, 40),
       languages = private.texts_cut(p.languages, 12, 80),
       domains = private.texts_cut(p.domains, 12, 80)
 where char_length(p.display_name) > 40 or char_length(p.role) > 40 or char_length(p.status) > 80
    or not private.texts_fit(p.skills, 12, 40) or not private.texts_fit(p.languages, 12, 80)
    or not private.texts_fit(p.domains, 12, 80);

alter table public.profiles
  add constraint profiles_display_name_at_most_40 check (char_length(display_name) <= 40),
  add constraint profiles_role_at_most_40 check (char_length(role) <= 40),
  add constraint profiles_status_at_most_80 check (char_length(status) <= 80),
  add constraint profiles_skills_at_most_12_of_40 check (private.texts_fit(skills, 12, 40)),
  add constraint profiles_languages_at_most_12_of_80 check (private.texts_fit(languages, 12, 80)),
  add constraint profiles_domains_at_most_12_of_80 check (private.texts_fit(domains, 12, 80));

-- The profile made for a key published before any profile was saved takes
-- its name from the e-mail address; an address's local part may be longer
-- than a name, so the name is cut to fit.
create or replace function private.local_chat_keys_ensure_profile() returns trigger
language plpgsql security definer set search_path = '' as $$
declare
  address text;
begin
  if not exists (select 1 from public.profiles p where p.id = new.user_id) then
    select u.email into address from auth.users u where u.id = new.user_id;
    insert into public.profiles (id, display_name)
    values (new.user_id, rtrim(left(coalesce((
      select string_agg(upper(left(w, 1)) || substr(w, 2), ' ' order by n)
      from unnest(string_to_array(trim(regexp_replace(split_part(coalesce(address, ''), '@', 1), '[._-]+', ' ', 'g')), ' '))
           with ordinality as t(w, n)
      where w <> ''), ''), 40)))
    on conflict (id) do nothing;
  end if;
  return new;
end
$$;

-- Section - Profile pictures

-- A new avatar address must be a public link into the user's own folder of
-- this project's `avatars` bucket, optionally followed by "?v=<digits>" (the
-- interface's cache breaker). The project's address is the issuer of the
-- caller's access token without its "/auth/v1". An address that is already
-- stored passes unchanged (an upsert runs the insert trigger first, so the
-- stored row is looked up there), and the backend writes what it likes.
-- Invoker rights, so that is_backend() sees the role of the statement.
create function private.profiles_check_avatar() returns trigger
language plpgsql set search_path = '' as $$
declare
  stored text;
  folder text;
begin
  if new.avatar_url is null or private.is_backend() then
    return new;
  end if;
  if tg_op = 'UPDATE' then
    stored := old.avatar_url;
  else
    select p.avatar_url into stored from public.profiles p where p.id = new.id;
  end if;
  if new.avatar_url is not distinct from stored then
    return new;
  end if;
  folder := regexp_replace(coalesce(auth.jwt() ->> 'iss', ''), '/auth/v1/?$', '')
            || '/storage/v1/object/public/avatars/' || new.id::text || '/';
  if not starts_with(folder, 'http')
     or not starts_with(new.avatar_url, folder)
     or substr(new.avatar_url, char_length(folder) + 1) !~ '^[A-Za-z0-9_-][A-Za-z0-9._-]{0,99}(\?v=[0-9]{1,20})?$' then
    raise exception 'A profile picture must be a link to your own folder of this project''s avatars bucket.'
      using errcode = '22023';
  end if;
  return new;
end
$$;

create trigger profiles_check_avatar before insert or update of avatar_url on public.profiles
  for each row execute function private.profiles_check_avatar();

-- Section - Avatars bucket

-- The interface uploads a 256 by 256 JPEG; nothing else belongs in a public
-- bucket whose files every viewer's window loads.
update storage.buckets
   set allowed_mime_types = array['image/jpeg'], file_size_limit = 1048576
 where id = 'avatars';

-- Section - Grants

revoke all on function private.texts_fit(text[], int, int), private.texts_cut(text[], int, int),
  private.profiles_check_avatar() from public, anon;
grant execute on function private.texts_fit(text[], int, int) to authenticated, service_role;
