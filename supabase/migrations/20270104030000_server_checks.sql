-- What the interface checks, the server checks too, for clients that are not
-- the interface: a room's form answers against the room's form (with the
-- form's own sentences), the times of submissions and notes, the author of a
-- note, and the bounds of timer segments and of the days the timer sums.

-- Section - Room submissions

-- A number as the form reads one: decimal digits with an optional point and
-- exponent, around optional spaces.
create function private.form_number(t text) returns numeric
language sql immutable set search_path = '' as $$
  select case when trim(t) ~ '^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$' then trim(t)::numeric end
$$;

-- The sentence that refuses one answer of a form field, or null when it
-- passes; the rules and words of the form in the interface.
create function private.form_answer_error(field jsonb, answer text) returns text
language plpgsql immutable set search_path = '' as $$
declare
  label text := coalesce(nullif(trim(field ->> 'label'), ''), field ->> 'id');
  v text := trim(coalesce(answer, ''));
  longest int := case when jsonb_typeof(field -> 'maxLength') = 'number' then (field ->> 'maxLength')::numeric::int end;
  n numeric;
begin
  if v = '' then
    return case when field -> 'required' = 'true'::jsonb then label || ' is required.' end;
  end if;
  if char_length(v) > coalesce(longest, 10000) then
    return label || ' must be ' || coalesce(longest, 10000) || ' characters or fewer.';
  end if;
  if field ->> 'type' = 'number' then
    n := private.form_number(v);
    if n is null then
      return label || ' must be a number.';
    end if;
    if jsonb_typeof(field -> 'min') = 'number' and n < (field ->> 'min')::numeric then
      return label || ' must be ' || (field ->> 'min') || ' or more.';
    end if;
    if jsonb_typeof(field -> 'max') = 'number' and n > (field ->> 'max')::numeric then
      return label || ' must be ' || (field ->> 'max') || ' or less.';
    end if;
  end if;
  if field ->> 'type' = 'select' and jsonb_typeof(field -> 'options') = 'array'
     and not (field -> 'options') ? answer then
    return 'Choose one of the options for ' || label || '.';
  end if;
  if field ->> 'format' = 'url' and v !~* '^https?://[^[:space:]/?#]+[^[:space:]]*$' then
    return label || ' must be a link starting with http:// or https://.';
  end if;
  if field ->> 'format' = 'evm-address' and v !~ '^0x[0-9a-fA-F]{40}$' then
    return label || ' must be a wallet address: 0x followed by 40 hex characters.';
  end if;
  return null;
end
$$;

-- A submission's answers must fit the room's form: text answers to its own
-- fields only, each passing its field's rules, and not exactly the answers of
-- an earlier submission of the same person (the duplicate rule of the form).
-- Its time is the server's. Invoker rights, so that is_backend() sees who
-- writes; the backend (imports, the service role) passes.
create function private.room_submissions_check() returns trigger
language plpgsql set search_path = '' as $$
declare
  form jsonb;
  field jsonb;
  answer record;
  error text;
begin
  if private.is_backend() then
    return new;
  end if;
  new.created_at := now();
  select c.form into form from public.conversations c where c.id = new.conversation_id;
  -- Without a form the insert policy refuses the row.
  if form is null or jsonb_typeof(form -> 'fields') <> 'array' then
    return new;
  end if;
  for answer in select * from jsonb_each(new.answers) loop
    select f into field from jsonb_array_elements(form -> 'fields') f where f ->> 'id' = answer.key limit 1;
    if field is null then
      raise exception 'This form has no field "%".', answer.key using errcode = '22023';
    end if;
    if jsonb_typeof(answer.value) <> 'string' then
      raise exception '% must be text.', coalesce(nullif(trim(field ->> 'label'), ''), answer.key) using errcode = '22023';
    end if;
  end loop;
  for field in select f from jsonb_array_elements(form -> 'fields') f where jsonb_typeof(f -> 'id') = 'string' loop
    error := private.form_answer_error(field, new.answers ->> (field ->> 'id'));
    if error is not null then
      raise exception '%', error using errcode = '22023';
    end if;
  end loop;
  if exists (select 1 from public.room_submissions s
              where s.conversation_id = new.conversation_id and s.user_id = new.user_id and s.answers = new.answers) then
    raise exception 'You''ve already submitted this. Change something before sending it again.' using errcode = '23505';
  end if;
  return new;
end
$$;

create trigger room_submissions_check before insert on public.room_submissions
  for each row execute function private.room_submissions_check();

-- Section - Lead desk notes

-- A note's author and creation time are the server's, and so is the time of
-- every change. Invoker rights, as the task and event guards.
create function private.leaddesk_notes_stamp() returns trigger
language plpgsql set search_path = '' as $$
begin
  if private.is_backend() then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.created_by := (select auth.uid());
    new.created_at := now();
  else
    new.created_by := old.created_by;
    new.created_at := old.created_at;
  end if;
  new.updated_at := now();
  return new;
end
$$;

create trigger leaddesk_notes_stamp before insert or update on public.leaddesk_notes
  for each row execute function private.leaddesk_notes_stamp();

-- Section - Timer

-- A segment ends at most a minute from now and lasts at most a day: the
-- recorder extends its segment as time goes and starts a new one after a day
-- at the latest. Invoker rights; the backend passes.
create function private.timer_segments_check() returns trigger
language plpgsql set search_path = '' as $$
begin
  if private.is_backend() then
    return new;
  end if;
  if new.ended_at > now() + interval '1 minute' then
    raise exception 'A time segment cannot end in the future.' using errcode = '22023';
  end if;
  if new.ended_at - new.started_at > interval '1 day' then
    raise exception 'A time segment lasts at most a day.' using errcode = '22023';
  end if;
  return new;
end
$$;

create trigger timer_segments_check before insert or update on public.timer_segments
  for each row execute function private.timer_segments_check();

-- As before, but the days answered are bounded: from `from_day`, and never
-- more than ten years back nor past tomorrow, whatever the stored segments say.
create or replace function public.timer_daily(from_day date, zone text)
returns table (day date, awake_seconds double precision, idle_seconds double precision)
language sql stable set search_path = '' as $$
  with bounds as (
    select greatest(coalesce(timer_daily.from_day, '-infinity'::date), (now() at time zone timer_daily.zone)::date - 3660) as first_day,
           (now() at time zone timer_daily.zone)::date + 1 as last_day
  ), segments as (
    select s.status, s.started_at, s.ended_at
      from public.timer_segments s, bounds b
     where s.user_id = (select auth.uid())
       and s.ended_at > s.started_at
       and s.ended_at > b.first_day::timestamp at time zone timer_daily.zone
       and s.started_at < (b.last_day + 1)::timestamp at time zone timer_daily.zone
  ), pieces as (
    select d::date as day, seg.status,
           extract(epoch from
             least(seg.ended_at, (d::date + 1)::timestamp at time zone timer_daily.zone)
             - greatest(seg.started_at, d::date::timestamp at time zone timer_daily.zone))::double precision as seconds
      from segments seg,
           generate_series((seg.started_at at time zone timer_daily.zone)::date::timestamp,
                           (seg.ended_at at time zone timer_daily.zone)::date::timestamp,
                           interval '1 day') d
  )
  select p.day,
         coalesce(sum(p.seconds) filter (where p.status = 'awake'), 0),
         coalesce(sum(p.seconds) filter (where p.status = 'idle'), 0)
    from pieces p, bounds b
   where p.seconds > 0 and p.day between b.first_day and b.last_day
   group by p.day
   order by p.day
$$;

-- Section - Grants

revoke all on function private.form_number(text), private.form_answer_error(jsonb, text), private.room_submissions_check(),
  private.leaddesk_notes_stamp(), private.timer_segments_check() from public, anon;
grant execute on function private.form_number(text), private.form_answer_error(jsonb, text) to authenticated, service_role;
