-- Chat files: an attachment is readable by the conversation's members only
-- while a message that is not removed points at it, and only members who may
-- send into the conversation upload into its folder.

-- Section - Reading

create index messages_attachment_path_idx on public.messages (attachment_path)
  where attachment_path is not null;

-- Whether the caller may read the chat file `object_name` uploaded by
-- `uploader` (owner / owner_id of the storage object): a message of that
-- uploader that is not removed and carries the file must be in one of the
-- caller's conversations. Removing the message (or the account, which empties
-- the messages) therefore closes the file at once, even before the storage
-- object itself is removed, and a message of someone else that names the
-- path opens nothing. Security definer: it reads messages under their own
-- rules rather than the caller's.
create function private.can_read_chat_file(object_name text, uploader uuid, uploader_id text) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (
    select 1 from public.messages m
    where m.attachment_path = object_name
      and m.deleted_at is null
      and (m.sender_id = uploader or m.sender_id::text = uploader_id)
      and private.is_member(m.conversation_id))
$$;

drop policy "Members read their conversations' files" on storage.objects;
create policy "Members read files of their conversations' messages" on storage.objects
  for select to authenticated
  using (bucket_id = 'chat-files'
         and (owner = (select auth.uid()) or owner_id = (select auth.uid())::text
              or private.can_read_chat_file(name, owner, owner_id)));

-- Section - Uploading

-- The rule of sending applies to files too: muted groups and rooms and
-- blocked direct chats take no uploads.
drop policy "Members upload into their conversations' folders" on storage.objects;
create policy "Members upload where they may send" on storage.objects
  for insert to authenticated
  with check (bucket_id = 'chat-files'
              and private.is_member(private.try_uuid((storage.foldername(name))[1]))
              and private.can_send(private.try_uuid((storage.foldername(name))[1])));

-- Section - Grants

revoke all on function private.can_read_chat_file(text, uuid, text) from public, anon;
grant execute on function private.can_read_chat_file(text, uuid, text) to authenticated, service_role;
