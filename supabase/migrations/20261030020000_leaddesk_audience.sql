-- The lead desk stays with leads and admins: only they are added as task
-- assignees or event participants, and its notifications (which copy the
-- task's or event's title) go only to people who have the desk at the time.
-- Task creators also see the tasks they made, so that a task assigned only to
-- others can be read back (and edited) by whoever created it.

-- Section - Who has the desk

-- Security definer: it reads another user's role and the admins table.
create function private.has_desk_access_of(uid uuid) returns boolean
language sql stable security definer set search_path = '' as $$
  select private.is_lead(uid) or exists (select 1 from public.admins a where a.user_id = uid)
$$;

-- Section - Assignees and participants

-- Refuses people newly named in the list column tg_argv[0] who are not leads
-- or admins, with the message tg_argv[1]. Someone already named keeps their
-- place after losing the desk, so that editing the other fields still works.
-- Invoker rights; it runs for every writer, the backend included.
create function private.leaddesk_check_named() returns trigger
language plpgsql set search_path = '' as $$
declare
  named uuid[] := array(select jsonb_array_elements_text(to_jsonb(new) -> tg_argv[0])::uuid);
  before uuid[] := case when tg_op = 'UPDATE'
                        then array(select jsonb_array_elements_text(to_jsonb(old) -> tg_argv[0])::uuid)
                        else '{}' end;
begin
  if exists (select 1 from unnest(named) x
             where not (x = any (before)) and not private.has_desk_access_of(x)) then
    raise exception '%', tg_argv[1] using errcode = '42501';
  end if;
  return new;
end
$$;

create trigger leaddesk_tasks_check_assignees before insert or update of assignee_ids on public.leaddesk_tasks
  for each row execute function private.leaddesk_check_named('assignee_ids', 'Tasks can only be assigned to leads and admins.');
create trigger leaddesk_events_check_participants before insert or update of participant_ids on public.leaddesk_events
  for each row execute function private.leaddesk_check_named('participant_ids', 'Only leads and admins can take part in lead desk events.');

-- Section - Notifications

-- As before, but only to recipients who have the desk now.
create or replace function private.leaddesk_notify_assigned() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.leaddesk_notifications (user_id, kind, task_id, title, actor_id)
  select distinct a, 'task_assigned', new.id, new.title, (select auth.uid())
    from unnest(new.assignee_ids) a
   where a is distinct from (select auth.uid())
     and (tg_op = 'INSERT' or not (a = any (old.assignee_ids)))
     and private.has_desk_access_of(a);
  return null;
end
$$;

create or replace function private.leaddesk_notify_signed() returns trigger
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
     and private.has_desk_access_of(r);
  return null;
end
$$;

create or replace function private.leaddesk_notify_added() returns trigger
language plpgsql security definer set search_path = '' as $$
begin
  insert into public.leaddesk_notifications (user_id, kind, event_id, title, actor_id)
  select distinct p, 'event_added', new.id, new.title, (select auth.uid())
    from unnest(new.participant_ids) p
   where p is distinct from (select auth.uid())
     and (tg_op = 'INSERT' or not (p = any (old.participant_ids)))
     and private.has_desk_access_of(p);
  return null;
end
$$;

-- Section - Creators see their tasks

drop policy "Leads see unassigned tasks and their own, admins all" on public.leaddesk_tasks;
create policy "Leads see unassigned tasks, their own and those they made, admins all" on public.leaddesk_tasks
  for select to authenticated
  using (private.has_desk_access()
         and (public.is_admin() or cardinality(assignee_ids) = 0 or (select auth.uid()) = any (assignee_ids)
              or created_by = (select auth.uid())));

drop policy "Task editors edit visible tasks, assignees their notes" on public.leaddesk_tasks;
create policy "Task editors edit visible tasks, assignees their notes" on public.leaddesk_tasks
  for update to authenticated
  using (private.has_desk_access()
         and (public.is_admin() or cardinality(assignee_ids) = 0 or (select auth.uid()) = any (assignee_ids)
              or created_by = (select auth.uid()))
         and (private.may_edit_tasks() or (select auth.uid()) = any (assignee_ids)))
  with check (private.may_edit_tasks() or (select auth.uid()) = any (assignee_ids));

drop policy "Task editors delete visible tasks" on public.leaddesk_tasks;
create policy "Task editors delete visible tasks" on public.leaddesk_tasks
  for delete to authenticated
  using (private.may_edit_tasks()
         and (public.is_admin() or cardinality(assignee_ids) = 0 or (select auth.uid()) = any (assignee_ids)
              or created_by = (select auth.uid())));

-- Section - Grants

revoke all on function private.has_desk_access_of(uuid), private.leaddesk_check_named() from public, anon;
grant execute on function private.has_desk_access_of(uuid) to authenticated, service_role;
