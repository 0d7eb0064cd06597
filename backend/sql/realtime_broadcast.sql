-- Broadcast from the database. realtime.send() and realtime.broadcast_changes()
-- add a row to realtime.messages (extension 'broadcast'); a statement trigger
-- wakes the gateway with NOTIFY, which PostgreSQL delivers only once the
-- transaction commits. The gateway then takes the committed rows off the
-- table in id order and delivers each to the channels joined to its topic
-- with the same private flag. A rolled-back transaction leaves no row and
-- wakes nobody; the probe rows that authorise private channels are always
-- rolled back.

-- As hosted: an object payload without an id gets one; a failure to queue the
-- message is a warning, never an error of the statement that sent it.
create or replace function realtime.send(payload jsonb, event text, topic text, private boolean default true)
returns void
language plpgsql as $$
begin
  begin
    if jsonb_typeof(payload) = 'object' and not payload ? 'id' then
      payload := payload || jsonb_build_object('id', gen_random_uuid());
    end if;
    perform set_config('realtime.topic', topic, true);
    insert into realtime.messages (payload, event, topic, private, extension)
    values (payload, event, topic, private, 'broadcast');
  exception when others then
    raise warning 'ErrorSendingBroadcastMessage: %', sqlerrm;
  end;
end
$$;

-- For row triggers: the payload is {schema, table, operation, record, old_record}.
create or replace function realtime.broadcast_changes(topic_name text, event_name text, operation text, table_name text,
                                                      table_schema text, new record, old record, level text default 'ROW')
returns void
language plpgsql as $$
declare
  row_data jsonb;
begin
  if level = 'STATEMENT' then
    raise exception 'function can only be triggered for each row, not for each statement';
  end if;
  if operation in ('INSERT', 'UPDATE', 'DELETE') then
    row_data := jsonb_build_object('old_record', old, 'record', new, 'operation', operation,
                                   'table', table_name, 'schema', table_schema);
    perform realtime.send(row_data, event_name, topic_name);
  else
    raise exception 'Unexpected operation type: %', operation;
  end if;
exception when others then
  raise exception 'Failed to process the row: %', sqlerrm;
end
$$;

-- Callable by the superuser, the service role and functions they own
-- (security definer triggers); not by anon or authenticated.
revoke execute on function realtime.send(jsonb, text, text, boolean) from public;
revoke execute on function realtime.broadcast_changes(text, text, text, text, text, record, record, text) from public;
grant execute on function realtime.send(jsonb, text, text, boolean) to service_role;
grant execute on function realtime.broadcast_changes(text, text, text, text, text, record, record, text) to service_role;

create or replace function realtime_capture.wake_broadcasts() returns trigger
language plpgsql as $$
begin
  -- One notice per transaction: PostgreSQL folds equal notices together.
  perform pg_notify('realtime_messages', '');
  return null;
end
$$;

create or replace trigger realtime_messages_wake after insert on realtime.messages
  for each statement execute function realtime_capture.wake_broadcasts();
