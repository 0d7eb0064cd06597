-- Channels that only carry table changes may be joined as private channels,
-- so that a project can refuse public channels altogether. Each change is
-- still delivered only to callers whose row security lets them read the row;
-- nobody may send on these topics (there is no insert policy for them).
--   tallowin-messages:<uuid>, profile-changes:<uuid>, leaddesk-changes:<uuid>,
--   profile-<user id>:<uuid>, leaddesk-notifications-<user id>:<uuid>,
--   conversation:<conversation id>:<uuid>, chat-reads:<conversation id>:<uuid>

create policy "Signed-in users receive table changes on their change channels" on realtime.messages
  for select to authenticated
  using (realtime.topic() ~ ('^(tallowin-messages|profile-changes|leaddesk-changes'
                              '|profile-[0-9a-f-]{36}|leaddesk-notifications-[0-9a-f-]{36}'
                              '|conversation:[0-9a-f-]{36}|chat-reads:[0-9a-f-]{36}):[0-9a-f-]{36}$'));
