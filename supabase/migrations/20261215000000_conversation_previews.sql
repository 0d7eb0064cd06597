-- The newest message the caller can see in each of their conversations, in
-- one call, for the chat list: without it the list asked once per
-- conversation.
--
-- Invoker: the caller's own member rows and the messages' row security
-- decide what is read; a message the caller hid, or one from before they
-- cleared the conversation, is skipped as the thread skips it.

-- Section - Functions

create function public.conversation_previews()
returns table (conversation_id uuid, body text, created_at timestamptz, attachment_name text, deleted_at timestamptz)
language sql stable security invoker set search_path = '' as $$
  select m.conversation_id, newest.body, newest.created_at, newest.attachment_name, newest.deleted_at
    from public.conversation_members m
    cross join lateral (
      select x.body, x.created_at, x.attachment_name, x.deleted_at
        from public.messages x
       where x.conversation_id = m.conversation_id
         and (m.cleared_at is null or x.created_at > m.cleared_at)
         and not exists (select 1 from public.hidden_messages h
                          where h.user_id = m.user_id and h.message_id = x.id)
       order by x.created_at desc
       limit 1
    ) newest
   where m.user_id = (select auth.uid());
$$;

-- Section - Grants

revoke all on function public.conversation_previews() from public, anon;
grant execute on function public.conversation_previews() to authenticated, service_role;
