-- Work timer: the opt-in setting, online ("awake") and idle segments, and the
-- per-day sums in a time zone. Every row belongs to its user alone.

-- Section - Tables

create table public.timer_settings (
  user_id uuid primary key default auth.uid() references auth.users (id) on delete cascade,
  enabled boolean not null default false,
  updated_at timestamptz not null default now()
);
alter table public.timer_settings enable row level security;

create table public.timer_segments (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
  status text not null check (status in ('awake', 'idle')),
  started_at timestamptz not null,
  ended_at timestamptz not null,
  constraint timer_segments_ends_after_start check (ended_at >= started_at)
);
create index timer_segments_user_time_idx on public.timer_segments (user_id, ended_at, started_at);
alter table public.timer_segments enable row level security;

-- Section - Row security

create policy "Users read their own timer setting" on public.timer_settings
  for select to authenticated using (user_id = (select auth.uid()));
create policy "Users create their own timer setting" on public.timer_settings
  for insert to authenticated with check (user_id = (select auth.uid()));
create policy "Users change their own timer setting" on public.timer_settings
  for update to authenticated using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));

create policy "Users read their own segments" on public.timer_segments
  for select to authenticated using (user_id = (select auth.uid()));
create policy "Users record their own segments" on public.timer_segments
  for insert to authenticated with check (user_id = (select auth.uid()));
create policy "Users extend their own segments" on public.timer_segments
  for update to authenticated using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));
create policy "Users remove their own segments" on public.timer_segments
  for delete to authenticated using (user_id = (select auth.uid()));

-- Section - Daily sums

-- One row per calendar day of `zone` (from `from_day` on, or every day when it
-- is null) with the seconds of the caller's awake and idle segments that fall
-- inside that day. Days run from local midnight to the next local midnight, so
-- a day with a clock change is 23 or 25 hours long. Invoker rights: the
-- segment policies apply.
create function public.timer_daily(from_day date, zone text)
returns table (day date, awake_seconds double precision, idle_seconds double precision)
language sql stable set search_path = '' as $$
  with segments as (
    select s.status, s.started_at, s.ended_at
      from public.timer_segments s
     where s.user_id = (select auth.uid())
       and s.ended_at > s.started_at
       and (timer_daily.from_day is null
            or s.ended_at > timer_daily.from_day::timestamp at time zone timer_daily.zone)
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
    from pieces p
   where p.seconds > 0 and (timer_daily.from_day is null or p.day >= timer_daily.from_day)
   group by p.day
   order by p.day
$$;

-- Section - Grants

revoke all on function public.timer_daily(date, text) from public, anon;
grant execute on function public.timer_daily(date, text) to authenticated, service_role;
