-- Hidden messages: messages a member removed from their own view, and
-- clearing a whole conversation for oneself (the member row's cleared_at).

-- Section - Tables

create table public.hidden_messages (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  conversation_id uuid not null references public.conversations (id) on delete cascade,
  message_id uuid not null references public.messages (id) on delete cascade,
  created_at timestamptz not null default now(),
  primary key (user_id, message_id)
);
create index hidden_messages_user_conversation_idx on public.hidden_messages (user_id, conversation_id);
alter table public.hidden_messages enable row level security;

create policy "Users see what they hid" on public.hidden_messages
  for select to authenticated using (user_id = (select auth.uid()));
-- The message must belong to the named conversation, and the caller to it.
create policy "Members hide messages of their conversations for themselves" on public.hidden_messages
  for insert to authenticated
  with check (user_id = (select auth.uid())
              and private.is_member(conversation_id)
              and exists (select 1 from public.messages m
                          where m.id = message_id and m.conversation_id = hidden_messages.conversation_id));
create policy "Users unhide their own hidden messages" on public.hidden_messages
  for delete to authenticated using (user_id = (select auth.uid()));

-- Section - Functions

-- Hides the given messages of one conversation for the caller; ids of other
-- conversations are ignored. Invoker rights: the insert policy above applies.
create function public.hide_messages(cid uuid, message_ids uuid[]) returns void
language plpgsql set search_path = '' as $$
begin
  if not private.is_member(cid) then
    raise exception 'You are not in this chat.' using errcode = '42501';
  end if;
  insert into public.hidden_messages (user_id, conversation_id, message_id)
  select (select auth.uid()), cid, m.id
    from public.messages m
   where m.conversation_id = cid and m.id = any (coalesce(message_ids, '{}'))
  on conflict do nothing;
end
$$;

-- Hides everything in the conversation up to now for the caller. Security
-- definer: members have no update rights on their member row; it sets only
-- the caller's own clear time.
create function public.clear_conversation(cid uuid) returns void
language plpgsql security definer set search_path = '' as $$
begin
  if not private.is_member(cid) then
    raise exception 'You are not in this chat.' using errcode = '42501';
  end if;
  update public.conversation_members m
     set cleared_at = now()
   where m.conversation_id = cid and m.user_id = (select auth.uid());
end
$$;

-- Section - Grants

revoke all on function public.hide_messages(uuid, uuid[]), public.clear_conversation(uuid) from public, anon;
grant execute on function public.hide_messages(uuid, uuid[]), public.clear_conversation(uuid)
  to authenticated, service_role;
