-- Conversations keep their kind and identity for good: a direct chat or a
-- group never becomes a room (which anyone may join). Admins moderate by
-- muting; only rooms have a title, description, page and form that admins
-- edit after creation.

-- Invoker rights, so that is_backend() sees the role of the statement (the
-- start-chat and room functions pass).
create function private.conversations_guard() returns trigger
language plpgsql set search_path = '' as $$
begin
  if private.is_backend() then
    return new;
  end if;
  if (new.id, new.kind, new.direct_key, new.created_by, new.created_at)
     is distinct from (old.id, old.kind, old.direct_key, old.created_by, old.created_at) then
    raise exception 'A conversation''s kind, members'' key and creator cannot change.' using errcode = '42501';
  end if;
  if old.kind <> 'room'
     and (new.title, new.description, new.slug, new.page, new.page_updated_at, new.form)
         is distinct from (old.title, old.description, old.slug, old.page, old.page_updated_at, old.form) then
    raise exception 'Only a room''s title, description, page and form can be edited; other chats can only be muted.'
      using errcode = '42501';
  end if;
  return new;
end
$$;

create trigger conversations_guard before update on public.conversations
  for each row execute function private.conversations_guard();

revoke all on function private.conversations_guard() from public, anon;
