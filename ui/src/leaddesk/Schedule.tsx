// The schedule: daily, upcoming and all events with their counts, "For me",
// the tag filter, and the event cards in their day groups.
import { useEffect, useMemo, useRef } from "react";
import { GrowMark, useGrowingWindow } from "../shell/Window";
import { Avatar } from "../widgets/Avatar";
import { Icon } from "../widgets/Icon";
import { EmptyState } from "../shell/Placeholder";
import { localZone, shortZoneName } from "../time/zones";
import { groupOccurrences, stateOf, viewEvents, type DeskEvent, type Occurrence, type ScheduleView, type Tag } from "./events";
import { drawnIndex, DRAWN_STEP, firstOfGroups } from "./drawn";
import { HistoryLine } from "./TaskList";
import type { EventWindow, Paging } from "./windows";

const VIEWS: Array<{ id: ScheduleView; label: string }> = [
  { id: "daily", label: "Daily" },
  { id: "upcoming", label: "Upcoming" },
  { id: "all", label: "All" },
];
const TIME = new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit" });
const MONTH = new Intl.DateTimeFormat(undefined, { month: "short" });
const WEEKDAY = new Intl.DateTimeFormat(undefined, { weekday: "short" });
const REACH = new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric", year: "numeric" });

/** A schedule's filters, kept by the desk so that a notification can change them. */
export interface ScheduleFilters {
  view: ScheduleView;
  forMe: boolean;
  tag: string | null;
}

export function Schedule({
  events,
  tags,
  me,
  now,
  filters,
  onFilters,
  selectedId,
  isUnread,
  nameOf,
  avatarOf,
  onOpen,
  window,
  earlier,
  onLoadEarlier,
}: {
  events: DeskEvent[];
  tags: Tag[];
  me: string;
  now: number;
  filters: ScheduleFilters;
  onFilters: (f: ScheduleFilters) => void;
  selectedId: string | null;
  isUnread: (e: DeskEvent) => boolean;
  nameOf: (userId: string | null) => string;
  avatarOf: (userId: string) => string | null;
  onOpen: (e: DeskEvent) => void;
  /** The one-off events held: those in this window, and earlier ones page by page. */
  window: EventWindow;
  earlier: Paging;
  onLoadEarlier: () => void;
}) {
  const filtered = useMemo(
    () => events.filter((e) => (!filters.forMe || e.participantIds.includes(me)) && (!filters.tag || e.tagIds.includes(filters.tag))),
    [events, filters.forMe, filters.tag, me],
  );
  const filterOn = filters.forMe || filters.tag !== null;
  const views = useMemo(() => new Map(VIEWS.map((v) => [v.id, viewEvents(filtered, v.id, now)])), [filtered, now]);
  const items = views.get(filters.view)!;
  const groups = useMemo(() => groupOccurrences(items, filters.view, now), [items, filters.view, now]);
  // A window of the cards per view and filter, that always reaches the selected event.
  const [grown, grow] = useGrowingWindow(items.length, DRAWN_STEP);
  const selectedAt = selectedId
    ? drawnIndex(
        groups,
        (g) => g.items,
        (o) => o.event.id === selectedId,
      )
    : -1;
  const limit = Math.max(grown, selectedAt + DRAWN_STEP / 2);
  const local = localZone();
  const list = useRef<HTMLDivElement>(null);
  // The selected event's card comes to the middle of the view.
  useEffect(() => {
    if (selectedId) list.current?.querySelector(`[data-event-id="${CSS.escape(selectedId)}"]`)?.scrollIntoView({ block: "center", behavior: "smooth" });
  }, [selectedId]);

  return (
    <div className="schedule" ref={list}>
      <div className="tasks__toolbar">
        <div className="tabs tasks__tabs" role="tablist" aria-label="Show events">
          {VIEWS.map((v) => {
            const held = views.get(v.id)!;
            const unread = held.filter((o) => isUnread(o.event)).length;
            return (
              <button
                key={v.id}
                type="button"
                role="tab"
                aria-selected={filters.view === v.id}
                className={`tab${filters.view === v.id ? " is-active" : ""}`}
                onClick={() => onFilters({ ...filters, view: v.id })}>
                {v.label} <span className="tasks__tab-count">{held.length}</span>
                {unread > 0 && (
                  <span className="count" aria-label={`${unread} unread`}>
                    {unread > 99 ? "99+" : unread}
                  </span>
                )}
              </button>
            );
          })}
        </div>
        <button
          type="button"
          className={`btn btn--small${filters.forMe ? " is-active" : ""}`}
          aria-pressed={filters.forMe}
          title="Only events you are a participant in"
          onClick={() => onFilters({ ...filters, forMe: !filters.forMe })}>
          For me
        </button>
      </div>
      <p className="muted schedule__zone">
        Times in your time zone, {local} ({shortZoneName(local, now)})
      </p>
      {tags.length > 0 && (
        <div className="chips" role="group" aria-label="Show events with tag">
          <button
            type="button"
            className={`tag-filter${filters.tag === null ? " is-active" : ""}`}
            aria-pressed={filters.tag === null}
            onClick={() => onFilters({ ...filters, tag: null })}>
            All tags
          </button>
          {tags.map((t) => (
            <button
              key={t.id}
              type="button"
              className={`tag-filter tag-filter--${t.color}${filters.tag === t.id ? " is-active" : ""}`}
              aria-pressed={filters.tag === t.id}
              onClick={() => onFilters({ ...filters, tag: filters.tag === t.id ? null : t.id })}>
              {t.name}
            </button>
          ))}
        </div>
      )}
      {groups.length === 0 ? (
        <EmptyState icon="clock" text={emptyText(filters.view, filterOn)} />
      ) : (
        firstOfGroups(groups, (g) => g.items, limit).map(({ group: g, shown: cards }) => (
          <section key={g.key} className={`tasks__group${g.past ? " is-past" : ""}`} aria-label={g.label}>
            <h3>{g.label}</h3>
            <div className="tasks__cards">
              {cards.map((o) => (
                <EventCard
                  key={o.event.id}
                  occurrence={o}
                  tags={tags}
                  me={me}
                  now={now}
                  unread={isUnread(o.event)}
                  selected={o.event.id === selectedId}
                  nameOf={nameOf}
                  avatarOf={avatarOf}
                  onOpen={() => onOpen(o.event)}
                />
              ))}
            </div>
          </section>
        ))
      )}
      {limit < items.length && <GrowMark key={limit} onNear={grow} />}
      {limit >= items.length && filters.view === "all" && (
        <HistoryLine
          text={!earlier.more ? "Showing every event." : `Showing events from ${REACH.format(Date.parse(earlier.reach ?? window.from))} on.`}
          paging={earlier}
          action="Load earlier events"
          onMore={onLoadEarlier}
        />
      )}
      {limit >= items.length && filters.view === "upcoming" && (
        <HistoryLine text={`Showing events that start before ${REACH.format(Date.parse(window.to))}.`} paging={null} action="" onMore={() => {}} />
      )}
    </div>
  );
}

function emptyText(view: ScheduleView, filterOn: boolean): string {
  if (view === "daily") return filterOn ? "No daily events match these filters." : "No daily events yet. Admins can set an event to repeat every day.";
  if (view === "all") return filterOn ? "No one-off events match these filters." : "No one-off events yet.";
  return filterOn ? "Nothing coming up that matches these filters." : "Nothing coming up.";
}

/** "Set for <time> <zone>" when the event's zone names itself otherwise than the viewer's at the start. */
export function setFor(o: Occurrence): string | null {
  const local = localZone();
  const theirs = shortZoneName(o.event.timeZone, o.start);
  if (theirs === shortZoneName(local, o.start)) return null;
  const time = new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit", timeZone: o.event.timeZone }).format(o.start);
  return `Set for ${time} ${theirs}`;
}

function EventCard({
  occurrence: o,
  tags,
  me,
  now,
  unread,
  selected,
  nameOf,
  avatarOf,
  onOpen,
}: {
  occurrence: Occurrence;
  tags: Tag[];
  me: string;
  now: number;
  unread: boolean;
  selected: boolean;
  nameOf: (userId: string | null) => string;
  avatarOf: (userId: string) => string | null;
  onOpen: () => void;
}) {
  const e = o.event;
  const state = stateOf(o, now);
  const local = localZone();
  const start = new Date(o.start);
  const line = [e.notes, e.location].filter((x) => x.trim()).join(" · ");
  const others = e.participantIds.filter((id) => id !== e.createdBy);
  const classes = [
    "event-card",
    "card",
    e.participantIds.includes(me) && "is-mine",
    state === "Ended" && "is-past",
    unread && "is-unread",
    selected && "is-selected",
  ];
  return (
    <button type="button" className={classes.filter(Boolean).join(" ")} data-event-id={e.id} onClick={onOpen}>
      <span className={`event-card__tile event-card__tile--${state === "Ongoing" ? "on" : state === "Ended" ? "ended" : "ahead"}`}>
        {e.repeat === "daily" ? (
          <>
            <small>Every</small>
            <strong>Day</strong>
          </>
        ) : (
          <>
            <small>{MONTH.format(start)}</small>
            <strong>{start.getDate()}</strong>
            <small>{WEEKDAY.format(start)}</small>
          </>
        )}
      </span>
      <span className="event-card__main">
        <span className="task-card__title">
          {e.title}
          {unread && <span className="tag">New</span>}
          {e.locked && (
            <span className="event-card__lock" title="Locked by an admin" role="img" aria-label="Locked by an admin">
              <Icon name="lock" size={14} />
            </span>
          )}
        </span>
        {line && <span className="task-card__text muted">{line}</span>}
        {e.tagIds.length > 0 && (
          <span className="event-card__tags">
            {e.tagIds
              .map((id) => tags.find((t) => t.id === id))
              .filter((t): t is Tag => !!t)
              .map((t) => (
                <span key={t.id} className={`tag-filter tag-filter--${t.color}`}>
                  {t.name}
                </span>
              ))}
          </span>
        )}
        <span className="task-card__foot">
          <span className="due-chip" title={setFor(o) ?? undefined}>
            Time: {TIME.format(o.start)} – {TIME.format(o.end)} {shortZoneName(local, o.start)}
          </span>
          <span className="due-chip">Status: {state}</span>
          {e.files.length > 0 && (
            <span className="due-chip" title={e.files.length === 1 ? "1 attachment" : `${e.files.length} attachments`}>
              <Icon name="clip" size={12} /> {e.files.length}
            </span>
          )}
          <span className="desk-avatars">
            {e.createdBy && (
              <span title={`Created by ${nameOf(e.createdBy)}`}>
                <Avatar url={avatarOf(e.createdBy)} name={nameOf(e.createdBy)} size={22} />
              </span>
            )}
            {others.map((id) => (
              <span key={id} title={nameOf(id)}>
                <Avatar url={avatarOf(id)} name={nameOf(id)} size={22} />
              </span>
            ))}
          </span>
        </span>
      </span>
    </button>
  );
}
