-- The chat's reads as functions whose answers do not grow with the
-- organisation: the chat list, a thread's pages, a room's members and the
-- names to mention, each for the caller only and in pages, so that no request
-- carries a list of ids and none returns more rows than a page.
--
-- What the caller sees of a conversation's messages is the same everywhere:
-- nothing created at or before their clear time, nothing they hid, nothing
-- from someone they blocked (their own messages always). All of them run with
-- the caller's rights, so row security decides what exists.

-- Section - When a message last changed

-- Set on every update (a removal for everyone, an account's deletion), so that
-- a client that was away can ask for what changed since a moment, not only
-- for what is new.
alter table public.messages add column changed_at timestamptz;
create index messages_conversation_changed_idx on public.messages (conversation_id, changed_at)
  where changed_at is not null;

-- Invoker rights; the time is the server's whatever the writer sent.
create function private.messages_stamp_change() returns trigger
language plpgsql set search_path = '' as $$
begin
  new.changed_at := now();
  return new;
end
$$;

create trigger messages_stamp_change before update on public.messages
  for each row execute function private.messages_stamp_change();

-- Section - Helpers

-- The people the caller blocked, once per statement.
create function private.my_blocked_ids() returns uuid[]
language sql stable security definer set search_path = '' as $$
  select coalesce(array_agg(b.blocked_id), '{}') from public.blocks b where b.blocker_id = (select auth.uid())
$$;

-- Whether the caller sees message x of a conversation in which they cleared
-- everything up to `cleared`: the rule the list, the thread and the unread
-- counts share. Invoker rights and no settings of its own, so that the
-- planner inlines it into each query (every name in it is qualified).
create function private.visible_to_me(x public.messages, cleared timestamptz, blocked uuid[]) returns boolean
language sql stable as $$
  select (cleared is null or x.created_at > cleared)
     and (x.sender_id is null or x.sender_id = (select auth.uid()) or not (x.sender_id = any (blocked)))
     and not exists (select 1 from public.hidden_messages h
                      where h.user_id = (select auth.uid()) and h.conversation_id = x.conversation_id
                        and h.message_id = x.id)
$$;

-- Section - The chat list

-- The caller's conversations of every kind, by id after `after_id`, one page
-- at a time (at most 1,000). With `since`: only those whose newest visible
-- message was created or changed after it, or that the caller joined after
-- it, which is what a client that was away needs to read again.
-- unread_count: others' visible messages after the caller's read mark (or
-- since joining, before any mark), counted up to 100.
create function public.chat_list(after_id uuid default null, page_size int default 500, since timestamptz default null)
returns table (
  id uuid, kind text, title text, description text, slug text, member_count int,
  other_id uuid, other_name text, other_avatar_url text, other_status text, other_role text,
  last_read_at timestamptz, joined_at timestamptz, unread_count int,
  message_id uuid, message_body text, message_created_at timestamptz, message_changed_at timestamptz,
  message_attachment_name text, message_deleted_at timestamptz, message_sender_id uuid, message_sender_name text)
language sql stable security invoker set search_path = '' as $$
  with me as (select (select auth.uid()) as uid, private.my_blocked_ids() as blocked)
  select c.id, c.kind, c.title, c.description, c.slug,
         (select count(*)::int from public.conversation_members cm where cm.conversation_id = c.id),
         other.user_id, op.display_name, op.avatar_url, op.status, op.role,
         mine.last_read_at, mine.joined_at, unread.n,
         newest.id, newest.body, newest.created_at, newest.changed_at,
         newest.attachment_name, newest.deleted_at, newest.sender_id, sp.display_name
    from me
    join public.conversation_members mine on mine.user_id = me.uid
    join public.conversations c on c.id = mine.conversation_id
    left join lateral (
      select x.* from public.messages x
       where x.conversation_id = mine.conversation_id and private.visible_to_me(x, mine.cleared_at, me.blocked)
       order by x.created_at desc, x.id desc
       limit 1) newest on true
    left join public.profiles sp on sp.id = newest.sender_id
    left join lateral (
      select o.user_id from public.conversation_members o
       where c.kind = 'direct' and o.conversation_id = c.id and o.user_id <> me.uid
       order by o.joined_at, o.user_id
       limit 1) other on true
    left join public.profiles op on op.id = other.user_id
    -- Fenced off (offset 0), so that the bound stays a value of its own: row
    -- security keeps expressions that are not known leak-proof out of the
    -- index scan, and without it the count would read whole conversations.
    cross join lateral (select coalesce(mine.last_read_at, mine.joined_at) as read_to offset 0) bound
    cross join lateral (
      select count(*)::int as n from (
        select 1 from public.messages u
         where u.conversation_id = mine.conversation_id
           and u.created_at > bound.read_to
           and u.sender_id is distinct from me.uid
           and u.deleted_at is null
           and private.visible_to_me(u, mine.cleared_at, me.blocked)
         limit 100) counted) unread
   where (after_id is null or mine.conversation_id > after_id)
     and (since is null or newest.created_at > since or newest.changed_at > since or mine.joined_at > since)
   order by mine.conversation_id
   limit least(greatest(coalesce(page_size, 500), 1), 1000)
$$;

-- Section - A thread's pages

-- The caller's visible messages of one conversation with their senders'
-- names and pictures. Without `since`: newest first, before the message
-- (before_at, before_id) when given. With `since`: those created or changed
-- after it, oldest first. At most 500. Nothing for someone not in it.
create function public.thread_messages(cid uuid, before_at timestamptz default null, before_id uuid default null,
                                       page_size int default 500, since timestamptz default null)
returns table (
  id uuid, conversation_id uuid, sender_id uuid, body text, created_at timestamptz, changed_at timestamptz,
  attachment_path text, attachment_name text, attachment_mime text, attachment_size bigint, deleted_at timestamptz,
  sender_name text, sender_avatar_url text)
language plpgsql stable security invoker set search_path = '' as $$
declare
  cleared timestamptz;
  blocked uuid[] := private.my_blocked_ids();
  wanted int := least(greatest(coalesce(page_size, 500), 1), 500);
begin
  select m.cleared_at into cleared from public.conversation_members m
   where m.conversation_id = cid and m.user_id = (select auth.uid());
  if not found then
    return;
  end if;
  if since is null then
    return query
      select x.id, x.conversation_id, x.sender_id, x.body, x.created_at, x.changed_at, x.attachment_path,
             x.attachment_name, x.attachment_mime, x.attachment_size, x.deleted_at, p.display_name, p.avatar_url
        from public.messages x
        left join public.profiles p on p.id = x.sender_id
       where x.conversation_id = cid
         and (before_at is null or x.created_at < before_at
              or (x.created_at = before_at and before_id is not null and x.id < before_id))
         and private.visible_to_me(x, cleared, blocked)
       order by x.created_at desc, x.id desc
       limit wanted;
  else
    return query
      select x.id, x.conversation_id, x.sender_id, x.body, x.created_at, x.changed_at, x.attachment_path,
             x.attachment_name, x.attachment_mime, x.attachment_size, x.deleted_at, p.display_name, p.avatar_url
        from (select y.* from public.messages y where y.conversation_id = cid and y.created_at > since
              union
              select y.* from public.messages y where y.conversation_id = cid and y.changed_at > since) x
        left join public.profiles p on p.id = x.sender_id
       where private.visible_to_me(x, cleared, blocked)
       order by x.created_at, x.id
       limit wanted;
  end if;
end
$$;

-- Section - Members

-- One page of a room's (or any conversation's) members in name order: the
-- trimmed display name, or "Trainer" without one, compared without case,
-- then the id. Pass the last row's sort_key and id for the next page (at most
-- 500). Members see them; others get nothing.
create function public.room_members(room uuid, after_key text default null, after_id uuid default null, page_size int default 100)
returns table (id uuid, display_name text, avatar_url text, sort_key text)
language sql stable security invoker set search_path = '' as $$
  select named.user_id, named.display_name, named.avatar_url, named.sort_key
    from (select m.user_id, p.display_name, p.avatar_url,
                 lower(coalesce(nullif(trim(p.display_name), ''), 'Trainer')) as sort_key
            from public.conversation_members m
            left join public.profiles p on p.id = m.user_id
           where m.conversation_id = room) named
   where after_key is null or (named.sort_key, named.user_id) > (after_key, after_id)
   order by named.sort_key, named.user_id
   limit least(greatest(coalesce(page_size, 100), 1), 500)
$$;

-- The names to offer after an at sign: up to 300 members' trimmed display
-- names, empty ones left out.
create function public.member_names(cid uuid) returns setof text
language sql stable security invoker set search_path = '' as $$
  select trim(p.display_name)
    from public.conversation_members m
    join public.profiles p on p.id = m.user_id
   where m.conversation_id = cid and trim(p.display_name) <> ''
   order by m.joined_at, m.user_id
   limit 300
$$;

-- The people the caller blocked with their names, in the order they were blocked.
create function public.blocked_people() returns table (blocked_id uuid, display_name text)
language sql stable security invoker set search_path = '' as $$
  select b.blocked_id, p.display_name
    from public.blocks b
    left join public.profiles p on p.id = b.blocked_id
   where b.blocker_id = (select auth.uid())
   order by b.created_at, b.blocked_id
$$;

-- Section - Grants

revoke all on function private.messages_stamp_change() from public, anon;
revoke all on function private.my_blocked_ids(), private.visible_to_me(public.messages, timestamptz, uuid[]) from public, anon;
grant execute on function private.my_blocked_ids(), private.visible_to_me(public.messages, timestamptz, uuid[])
  to authenticated, service_role;

revoke all on function public.chat_list(uuid, int, timestamptz),
  public.thread_messages(uuid, timestamptz, uuid, int, timestamptz),
  public.room_members(uuid, text, uuid, int), public.member_names(uuid), public.blocked_people() from public, anon;
grant execute on function public.chat_list(uuid, int, timestamptz),
  public.thread_messages(uuid, timestamptz, uuid, int, timestamptz),
  public.room_members(uuid, text, uuid, int), public.member_names(uuid), public.blocked_people()
  to authenticated, service_role;
