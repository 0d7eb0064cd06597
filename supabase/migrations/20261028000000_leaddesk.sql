-- Lead desk: tasks with per-assignee sign-off, shared notes, the schedule of
-- events with tags and files, read marks, notifications made by triggers, and
-- change signals. Everything here is for leads (role "Leadership") and admins.

-- Section - Task permissions

create table public.task_permissions (
  user_id uuid primary key references auth.users (id) on delete cascade,
  can_add_tasks boolean not null default false,
  updated_at timestamptz not null default now()
);
alter table public.task_permissions enable row level security;

create policy "Users read their own task permission, admins all" on public.task_permissions
  for select to authenticated using (user_id = (select auth.uid()) or public.is_admin());
create policy "Admins grant task permissions" on public.task_permissions
  for insert to authenticated with check (public.is_admin());
create policy "Admins change task permissions" on public.task_permissions
  for update to authenticated using (public.is_admin()) with check (public.is_admin());
create policy "Admins remove task permissions" on public.task_permissions
  for delete to authenticated using (public.is_admin());

-- Admins, and leads whose task permission allows it, create and edit tasks.
create function private.may_edit_tasks() returns boolean
language sql stable security definer set search_path = '' as $$
  select private.has_desk_access() and (public.is_admin() or exists (
    select 1 from public.task_permissions p where p.user_id = (select auth.uid()) and p.can_add_tasks))
$$;

-- Section - Tasks

create table public.leaddesk_tasks (
  id uuid primary key default gen_random_uuid(),
  title text not null check (char_length(trim(title)) > 0),
  notes text not null default '',
  assignee_notes text not null default '',
  status text not null default 'todo' check (status in ('todo', 'doing', 'done', 'failed')),
  priority text not null default 'normal' check (priority in ('high', 'normal', 'low')),
  assignee_ids uuid[] not null default '{}',
  due_date date,
  time_zone text,
  created_by uuid default auth.uid() references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index leaddesk_tasks_assignees_idx on public.leaddesk_tasks using gin (assignee_ids);
alter table public.leaddesk_tasks enable row level security;

create table public.leaddesk_task_signoffs (
  task_id uuid not null references public.leaddesk_tasks (id) on delete cascade,
  user_id uuid not null references auth.users (id) on delete cascade,
  result text not null check (result in ('done', 'failed')),
  signed_at timestamptz not null default now(),
  primary key (task_id, user_id)
);
alter table public.leaddesk_task_signoffs enable row level security;

-- Admins see every task; other leads the unassigned ones and their own.
create policy "Leads see unassigned tasks and their own, admins all" on public.leaddesk_tasks
  for select to authenticated
  using (private.has_desk_access()
         and (public.is_admin() or cardinality(assignee_ids) = 0 or (select auth.uid()) = any (assignee_ids)));
create policy "Task editors create tasks" on public.leaddesk_tasks
  for insert to authenticated with check (private.may_edit_tasks());
-- Assignees may update too, but the guard below lets them change only their notes.
create policy "Task editors edit visible tasks, assignees their notes" on public.leaddesk_tasks
  for update to authenticated
  using (private.has_desk_access()
         and (public.is_admin() or cardinality(assignee_ids) = 0 or (select auth.uid()) = any (assignee_ids))
         and (private.may_edit_tasks() or (select auth.uid()) = any (assignee_ids)))
  with check (private.may_edit_tasks() or (select auth.uid()) = any (assignee_ids));
create policy "Task editors delete visible tasks" on public.leaddesk_tasks
  for delete to authenticated
  using (private.may_edit_tasks()
         and (public.is_admin() or cardinality(assignee_ids) = 0 or (select auth.uid()) = any (assignee_ids)));

create policy "Sign-offs of visible tasks are visible" on public.leaddesk_task_signoffs
  for select to authenticated
  using (exists (select 1 from public.leaddesk_tasks t where t.id = task_id));

-- Creator and creation time are the server's; an assignee without the right
-- to edit tasks changes only the assignee notes, which only assignees and
-- admins write. Invoker rights, so that is_backend() sees the role of the
-- statement (sign_task passes).
create function private.leaddesk_tasks_guard() returns trigger
language plpgsql set search_path = '' as $$
begin
  if private.is_backend() then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.created_by := (select auth.uid());
    new.created_at := now();
    return new;
  end if;
  new.created_by := old.created_by;
  new.created_at := old.created_at;
  if not private.may_edit_tasks()
     and (new.title, new.notes, new.status, new.priority, new.assignee_ids, new.due_date, new.time_zone)
         is distinct from
         (old.title, old.notes, old.status, old.priority, old.assignee_ids, old.due_date, old.time_zone) then
    raise exception 'You need an admin''s permission to add or edit tasks.' using errcode = '42501';
  end if;
  if new.assignee_notes is distinct from old.assignee_notes
     and not (public.is_admin() or (select auth.uid()) = any (old.assignee_ids)) then
    raise exception 'Only the task''s assignees and admins write its assignee notes.' using errcode = '42501';
  end if;
  return new;
end
$$;

create trigger leaddesk_tasks_guard before insert or update on public.leaddesk_tasks
  for each row execute function private.leaddesk_tasks_guard();

-- Signs the caller's own result of a task off (outcome 'done' or 'failed'),
-- or takes it back (null), then sets the task's status: any assignee failed
-- gives failed; all done gives done; some done, or a status that was already
-- finished, gives doing; otherwise the status stays. Returns the status.
-- Security definer: sign-offs and the status are written only here.
create function public.sign_task(task uuid, outcome text) returns text
language plpgsql security definer set search_path = '' as $$
declare
  me uuid := (select auth.uid());
  t public.leaddesk_tasks;
  assignees uuid[];
  n_done int;
  n_failed int;
  next_status text;
begin
  if me is null then
    raise exception 'Sign in first.' using errcode = '42501';
  end if;
  select * into t from public.leaddesk_tasks x where x.id = sign_task.task for update;
  if t.id is null or not (me = any (t.assignee_ids)) or not private.has_desk_access() then
    raise exception 'Only the task''s assignees sign it off.' using errcode = '42501';
  end if;
  if outcome is not null and outcome not in ('done', 'failed') then
    raise exception 'A task is signed off as done or failed.' using errcode = '22023';
  end if;
  if outcome is null then
    delete from public.leaddesk_task_signoffs s where s.task_id = t.id and s.user_id = me;
  else
    insert into public.leaddesk_task_signoffs (task_id, user_id, result, signed_at)
    values (t.id, me, outcome, now())
    on conflict (task_id, user_id) do update set result = excluded.result, signed_at = excluded.signed_at;
  end if;

  select array_agg(distinct a) into assignees from unnest(t.assignee_ids) a;
  select count(*) filter (where s.result = 'done'), count(*) filter (where s.result = 'failed')
    into n_done, n_failed
    from public.leaddesk_task_signoffs s
   where s.task_id = t.id and s.user_id = any (assignees);
  next_status := case
    when n_failed > 0 then 'failed'
    when n_done = cardinality(assignees) then 'done'
    when n_done > 0 or t.status in ('done', 'failed') then 'doing'
    else t.status end;
  update public.leaddesk_tasks x set status = next_status, updated_at = now() where x.id = t.id;
  return next_status;
end
$$;

-- Section - Notes

create table public.leaddesk_notes (
  id uuid primary key default gen_random_uuid(),
  title text not null check (char_length(trim(title)) > 0),
  body text not null default '',
  pinned boolean not null default false,
  created_by uuid default auth.uid() references auth.users (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
alter table public.leaddesk_notes enable row level security;

create policy "Leads and admins read notes" on public.leaddesk_notes
  for select to authenticated using (private.has_desk_access());
create policy "Leads and admins write notes" on public.leaddesk_notes
  for insert to authenticated with check (private.has_desk_access());
create policy "Leads and admins edit notes" on public.leaddesk_notes
  for update to authenticated using (private.has_desk_access()) with check (private.has_desk_access());
create policy "Leads and admins delete notes" on public.leaddesk_notes
  for delete to authenticated using (private.has_desk_access());

-- Section - Events, tags and files

create table public.leaddesk_event_tags (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  color text not null default 'blue',
  position int not null default 0
);
alter table public.leaddesk_event_tags enable row level security;

create policy "Leads and admins read tags" on public.leaddesk_event_tags
  for select to authenticated using (private.has_desk_access());
create policy "Admins add tags" on public.leaddesk_event_tags
  for insert to authenticated with check (public.is_admin());
create policy "Admins change tags" on public.leaddesk_event_tags
  for update to authenticated using (public.is_admin()) with check (public.is_admin());
create policy "Admins remove tags" on public.leaddesk_event_tags
  for delete to authenticated using (public.is_admin());

create table public.leaddesk_events (
  id uuid primary key default gen_random_uuid(),
  title text not null check (char_length(trim(title)) > 0),
  notes text not null default '',
  location text not null default '',
  repeat text not null default 'none' check (repeat in ('daily', 'none')),
  time_zone text not null default 'UTC',
  starts_at timestamptz,
  ends_at timestamptz,
  start_time time,
  end_time time,
  created_by uuid default auth.uid() references auth.users (id) on delete set null,
  participant_ids uuid[] not null default '{}',
  visibility text not null default 'leaders' check (visibility in ('leaders', 'participants')),
  locked boolean not null default false,
  tag_ids uuid[] not null default '{}' check (cardinality(tag_ids) <= 10),
  alarm_minutes int check (alarm_minutes between 1 and 1440),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
create index leaddesk_events_participants_idx on public.leaddesk_events using gin (participant_ids);
alter table public.leaddesk_events enable row level security;

-- Whether the caller sees, or may change, an event. Security definer so that
-- storage and file policies can ask without the caller's event policies
-- applying twice.
create function private.can_see_event(eid uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select private.has_desk_access() and exists (
    select 1 from public.leaddesk_events e
    where e.id = eid
      and (e.visibility = 'leaders' or e.created_by = (select auth.uid())
           or (select auth.uid()) = any (e.participant_ids) or public.is_admin()))
$$;

create function private.can_edit_event(eid uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select private.can_see_event(eid) and exists (
    select 1 from public.leaddesk_events e where e.id = eid and (not e.locked or public.is_admin()))
$$;

create policy "Leads see events open to leaders or to them, admins all" on public.leaddesk_events
  for select to authenticated
  using (private.has_desk_access()
         and (visibility = 'leaders' or created_by = (select auth.uid())
              or (select auth.uid()) = any (participant_ids) or public.is_admin()));
create policy "Leads and admins create events" on public.leaddesk_events
  for insert to authenticated with check (private.has_desk_access());
create policy "Leads edit unlocked events they see, admins any" on public.leaddesk_events
  for update to authenticated
  using (private.has_desk_access()
         and (visibility = 'leaders' or created_by = (select auth.uid())
              or (select auth.uid()) = any (participant_ids) or public.is_admin())
         and (not locked or public.is_admin()))
  with check (private.has_desk_access());
create policy "Leads delete unlocked events they see, admins any" on public.leaddesk_events
  for delete to authenticated
  using (private.has_desk_access()
         and (visibility = 'leaders' or created_by = (select auth.uid())
              or (select auth.uid()) = any (participant_ids) or public.is_admin())
         and (not locked or public.is_admin()));

-- Creator and creation time are the server's; only admins lock events or make
-- them repeat. Invoker rights, so that is_backend() sees the statement's role.
create function private.leaddesk_events_guard() returns trigger
language plpgsql set search_path = '' as $$
begin
  if private.is_backend() then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.created_by := (select auth.uid());
    new.created_at := now();
    if not public.is_admin() and (new.locked or new.repeat <> 'none') then
      raise exception 'Only an admin can lock an event or make it repeat.' using errcode = '42501';
    end if;
    return new;
  end if;
  new.created_by := old.created_by;
  new.created_at := old.created_at;
  if not public.is_admin() and (new.locked, new.repeat) is distinct from (old.locked, old.repeat) then
    raise exception 'Only an admin can lock an event or make it repeat.' using errcode = '42501';
  end if;
  return new;
end
$$;

create trigger leaddesk_events_guard before insert or update on public.leaddesk_events
  for each row execute function private.leaddesk_events_guard();

create table public.leaddesk_event_files (
  id uuid primary key default gen_random_uuid(),
  event_id uuid not null references public.leaddesk_events (id) on delete cascade,
  path text not null,
  name text not null check (char_length(name) <= 255),
  mime text,
  size bigint check (size between 0 and 26214400),
  created_at timestamptz not null default now(),
  constraint leaddesk_event_files_in_own_folder check (starts_with(path, event_id::text || '/'))
);
create index leaddesk_event_files_event_idx on public.leaddesk_event_files (event_id, created_at);
alter table public.leaddesk_event_files enable row level security;

create policy "Files of visible events are visible" on public.leaddesk_event_files
  for select to authenticated using (private.can_see_event(event_id));
create policy "Editors of an event attach files" on public.leaddesk_event_files
  for insert to authenticated with check (private.can_edit_event(event_id));
create policy "Editors of an event detach files" on public.leaddesk_event_files
  for delete to authenticated using (private.can_edit_event(event_id));

-- Files at <event id>/<random id>/<file name>, for leads and admins who may
-- see the event; changed by those who may edit it.
insert into storage.buckets (id, name, public, file_size_limit)
values ('leaddesk-files', 'leaddesk-files', false, 26214400)
on conflict (id) do nothing;

-- Files are removed after their event row (the UI deletes the event, then its
-- files), so whoever deleted an event keeps access to its leftover files.
-- Only definer functions touch this table.
create table private.leaddesk_deleted_events (
  event_id uuid primary key,
  deleted_by uuid,
  deleted_at timestamptz not null default now()
);
alter table private.leaddesk_deleted_events enable row level security;
revoke all on private.leaddesk_deleted_events from public, anon, authenticated;

-- Security definer: the caller has no rights on the table above.
create function private.leaddesk_remember_deleted_event() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into private.leaddesk_deleted_events (event_id, deleted_by)
  values (old.id, (select auth.uid()))
  on conflict (event_id) do update set deleted_by = excluded.deleted_by, deleted_at = excluded.deleted_at;
  return null;
end
$$;

create trigger leaddesk_remember_deleted_event after delete on public.leaddesk_events
  for each row execute function private.leaddesk_remember_deleted_event();

create function private.deleted_event_of_caller(eid uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select exists (select 1 from private.leaddesk_deleted_events d
                 where d.event_id = eid and d.deleted_by = (select auth.uid()))
$$;

create policy "Leads read files of events they see" on storage.objects
  for select to authenticated
  using (bucket_id = 'leaddesk-files'
         and (private.can_see_event(private.try_uuid((storage.foldername(name))[1]))
              or private.deleted_event_of_caller(private.try_uuid((storage.foldername(name))[1]))));
create policy "Event editors upload event files" on storage.objects
  for insert to authenticated
  with check (bucket_id = 'leaddesk-files' and private.can_edit_event(private.try_uuid((storage.foldername(name))[1])));
create policy "Event editors remove event files" on storage.objects
  for delete to authenticated
  using (bucket_id = 'leaddesk-files'
         and (private.can_edit_event(private.try_uuid((storage.foldername(name))[1]))
              or private.deleted_event_of_caller(private.try_uuid((storage.foldername(name))[1]))));

-- Section - Read marks

create table public.leaddesk_event_reads (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  event_id uuid not null references public.leaddesk_events (id) on delete cascade,
  read_at timestamptz not null default now(),
  primary key (user_id, event_id)
);
alter table public.leaddesk_event_reads enable row level security;

create table public.leaddesk_task_reads (
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  task_id uuid not null references public.leaddesk_tasks (id) on delete cascade,
  read_at timestamptz not null default now(),
  primary key (user_id, task_id)
);
alter table public.leaddesk_task_reads enable row level security;

create policy "Users read their own event marks" on public.leaddesk_event_reads
  for select to authenticated using (user_id = (select auth.uid()));
create policy "Users mark events read for themselves" on public.leaddesk_event_reads
  for insert to authenticated with check (user_id = (select auth.uid()));
create policy "Users remove their own event marks" on public.leaddesk_event_reads
  for delete to authenticated using (user_id = (select auth.uid()));

create policy "Users read their own task marks" on public.leaddesk_task_reads
  for select to authenticated using (user_id = (select auth.uid()));
create policy "Users mark tasks read for themselves" on public.leaddesk_task_reads
  for insert to authenticated with check (user_id = (select auth.uid()));
create policy "Users remove their own task marks" on public.leaddesk_task_reads
  for delete to authenticated using (user_id = (select auth.uid()));

-- Section - Notifications

-- Made by the triggers below, never by API users; a user reads their own and
-- marks them delivered.
create table public.leaddesk_notifications (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  kind text not null check (kind in ('task_assigned', 'task_done', 'task_failed', 'event_added')),
  event_id uuid references public.leaddesk_events (id) on delete cascade,
  task_id uuid references public.leaddesk_tasks (id) on delete cascade,
  title text not null default '',
  actor_id uuid references auth.users (id) on delete set null,
  delivered_at timestamptz,
  created_at timestamptz not null default now()
);
create index leaddesk_notifications_pending_idx on public.leaddesk_notifications (user_id, created_at)
  where delivered_at is null;
alter table public.leaddesk_notifications enable row level security;
revoke insert, update, delete on public.leaddesk_notifications from anon, authenticated;
grant update (delivered_at) on public.leaddesk_notifications to authenticated;

create policy "Users read their own notifications" on public.leaddesk_notifications
  for select to authenticated using (user_id = (select auth.uid()));
create policy "Users mark their own notifications delivered" on public.leaddesk_notifications
  for update to authenticated using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));

-- task_assigned for each newly added assignee, except whoever made the change.
-- Security definer: users have no insert rights on notifications.
create function private.leaddesk_notify_assigned() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.leaddesk_notifications (user_id, kind, task_id, title, actor_id)
  select distinct a, 'task_assigned', new.id, new.title, (select auth.uid())
    from unnest(new.assignee_ids) a
   where a is distinct from (select auth.uid())
     and (tg_op = 'INSERT' or not (a = any (old.assignee_ids)))
     and exists (select 1 from auth.users u where u.id = a);
  return null;
end
$$;

create trigger leaddesk_notify_assigned after insert or update of assignee_ids on public.leaddesk_tasks
  for each row execute function private.leaddesk_notify_assigned();

-- task_done / task_failed when an assignee signs: to the task's creator and the
-- other assignees, never to the signer. Security definer as above.
create function private.leaddesk_notify_signed() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  if tg_op = 'UPDATE' and new.result = old.result then
    return null;
  end if;
  insert into public.leaddesk_notifications (user_id, kind, task_id, title, actor_id)
  select distinct r, 'task_' || new.result, t.id, t.title, new.user_id
    from public.leaddesk_tasks t,
         unnest(array_append(t.assignee_ids, t.created_by)) r
   where t.id = new.task_id and r is not null and r <> new.user_id
     and exists (select 1 from auth.users u where u.id = r);
  return null;
end
$$;

create trigger leaddesk_notify_signed after insert or update on public.leaddesk_task_signoffs
  for each row execute function private.leaddesk_notify_signed();

-- event_added for each newly added participant, except whoever made the change.
create function private.leaddesk_notify_added() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.leaddesk_notifications (user_id, kind, event_id, title, actor_id)
  select distinct p, 'event_added', new.id, new.title, (select auth.uid())
    from unnest(new.participant_ids) p
   where p is distinct from (select auth.uid())
     and (tg_op = 'INSERT' or not (p = any (old.participant_ids)))
     and exists (select 1 from auth.users u where u.id = p);
  return null;
end
$$;

create trigger leaddesk_notify_added after insert or update of participant_ids on public.leaddesk_events
  for each row execute function private.leaddesk_notify_added();

-- Section - Change signals

-- One row per statement that changed a lead desk table, deletes included, so
-- that the desk refreshes even when a changed row is no longer visible to it.
-- Rows older than a day are dropped as new ones arrive.
create table public.leaddesk_signals (
  id bigint generated always as identity primary key,
  source text not null,
  op text not null,
  created_at timestamptz not null default now()
);
create index leaddesk_signals_created_idx on public.leaddesk_signals (created_at);
alter table public.leaddesk_signals enable row level security;
revoke insert, update, delete on public.leaddesk_signals from anon, authenticated;

create policy "Leads and admins receive desk signals" on public.leaddesk_signals
  for select to authenticated using (private.has_desk_access());

-- Security definer: users have no rights to write signals.
create function private.leaddesk_signal() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  delete from public.leaddesk_signals s where s.created_at < now() - interval '1 day';
  insert into public.leaddesk_signals (source, op) values (tg_table_name, lower(tg_op));
  return null;
end
$$;

create trigger leaddesk_signal after insert or update or delete on public.leaddesk_tasks
  for each statement execute function private.leaddesk_signal();
create trigger leaddesk_signal after insert or update or delete on public.leaddesk_task_signoffs
  for each statement execute function private.leaddesk_signal();
create trigger leaddesk_signal after insert or update or delete on public.leaddesk_notes
  for each statement execute function private.leaddesk_signal();
create trigger leaddesk_signal after insert or update or delete on public.leaddesk_events
  for each statement execute function private.leaddesk_signal();
create trigger leaddesk_signal after insert or update or delete on public.leaddesk_event_files
  for each statement execute function private.leaddesk_signal();
create trigger leaddesk_signal after insert or update or delete on public.leaddesk_event_tags
  for each statement execute function private.leaddesk_signal();

-- Section - Realtime

alter publication supabase_realtime add table
  public.leaddesk_tasks, public.leaddesk_task_signoffs, public.leaddesk_events, public.leaddesk_event_files,
  public.leaddesk_event_tags, public.leaddesk_notifications, public.leaddesk_signals;

-- Section - Grants

revoke all on function private.may_edit_tasks(), private.can_see_event(uuid), private.can_edit_event(uuid),
  private.deleted_event_of_caller(uuid), private.leaddesk_remember_deleted_event(),
  private.leaddesk_tasks_guard(), private.leaddesk_events_guard(), private.leaddesk_notify_assigned(),
  private.leaddesk_notify_signed(), private.leaddesk_notify_added(), private.leaddesk_signal() from public, anon;
grant execute on function private.may_edit_tasks(), private.can_see_event(uuid), private.can_edit_event(uuid),
  private.deleted_event_of_caller(uuid) to authenticated, service_role;

revoke all on function public.sign_task(uuid, text) from public, anon;
grant execute on function public.sign_task(uuid, text) to authenticated, service_role;
