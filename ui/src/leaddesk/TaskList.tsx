// The task list: order, day filter, status tabs with counts, and the cards in
// their groups.
import { useMemo, useState } from "react";
import { Avatar } from "../widgets/Avatar";
import { EmptyState } from "../shell/Placeholder";
import { GrowMark, useGrowingWindow } from "../shell/Window";
import { dayIn } from "../time/days";
import { localZone, shortZoneName } from "../time/zones";
import {
  dueEnd,
  groupTasks,
  isOverdue,
  ORDER_LABEL,
  PRIORITY_LABEL,
  progress,
  sortTasks,
  STATUS_LABEL,
  taskZone,
  timeLeft,
  dayLabel,
  type Task,
  type TaskOrder,
  type TaskStatus,
} from "./tasks";
import { DRAWN_STEP, firstOfGroups } from "./drawn";
import type { Paging } from "./windows";

const STATUSES: TaskStatus[] = ["todo", "doing", "done", "failed"];
const DUE_CHIP = new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric", timeZone: "UTC" });
const SINCE = new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric", year: "numeric" });

export function TaskList({
  tasks,
  now,
  nameOf,
  avatarOf,
  isUnread,
  onOpen,
  finishedSince,
  older,
  onShowOlder,
}: {
  tasks: Task[];
  now: number;
  nameOf: (userId: string | null) => string;
  avatarOf: (userId: string) => string | null;
  isUnread: (task: Task) => boolean;
  onOpen: (task: Task) => void;
  /** Finished tasks changed since then are held; older ones come page by page. */
  finishedSince: string;
  older: Paging;
  onShowOlder: () => void;
}) {
  const [order, setOrder] = useState<TaskOrder>("newest");
  const [day, setDay] = useState("");
  const [status, setStatus] = useState<TaskStatus | "all">("all");
  const today = dayIn(now, localZone());
  const onDay = useMemo(() => (day ? tasks.filter((t) => t.dueDate === day) : tasks), [tasks, day]);
  const shown = useMemo(() => (status === "all" ? onDay : onDay.filter((t) => t.status === status)), [onDay, status]);
  const groups = useMemo(() => groupTasks(sortTasks(shown, order), order, now), [shown, order, now]);
  const [limit, grow] = useGrowingWindow(shown.length, DRAWN_STEP);
  const chipDay = day ? DUE_CHIP.format(Date.parse(`${day}T12:00:00Z`)) : "";

  return (
    <div className="tasks">
      <div className="tasks__toolbar">
        <label className="tasks__order">
          <span className="visually-hidden">Sort tasks</span>
          <select aria-label="Sort tasks" value={order} onChange={(e) => setOrder(e.target.value as TaskOrder)}>
            {(Object.keys(ORDER_LABEL) as TaskOrder[]).map((o) => (
              <option key={o} value={o}>
                {ORDER_LABEL[o]}
              </option>
            ))}
          </select>
        </label>
        <label className="tasks__day btn btn--small" title="Show the tasks due on one day">
          {day ? `Due ${dayLabel(day, today)}` : "All dates"}
          <input type="date" value={day} aria-label={day ? `Due ${chipDay}. Pick another day` : "Pick a day"} onChange={(e) => setDay(e.target.value)} />
        </label>
        {day && (
          <button type="button" className="btn btn--small btn--ghost" onClick={() => setDay("")}>
            Show all dates
          </button>
        )}
      </div>
      <div className="tabs tasks__tabs" role="tablist" aria-label="Show tasks">
        {(["all", ...STATUSES] as const).map((s) => {
          const n = s === "all" ? onDay.length : onDay.filter((t) => t.status === s).length;
          return (
            <button
              key={s}
              type="button"
              role="tab"
              aria-selected={status === s}
              className={`tab${status === s ? " is-active" : ""}`}
              onClick={() => setStatus(s)}>
              {s === "all" ? "All" : STATUS_LABEL[s]} <span className="tasks__tab-count">{n}</span>
            </button>
          );
        })}
      </div>
      {groups.length === 0 ? (
        <EmptyState icon="leaddesk" text={day ? `No tasks due ${dayLabel(day, today)}.` : status === "all" ? "No tasks yet." : "No tasks here."} />
      ) : (
        firstOfGroups(groups, (g) => g.tasks, limit).map(({ group: g, shown: cards }) => (
          <section key={g.key} className={`tasks__group${g.past ? " is-past" : ""}`} aria-label={g.label}>
            <h3>
              {g.label} <span className="muted">{g.tasks.length}</span>
            </h3>
            <div className="tasks__cards">
              {cards.map((t) => (
                <TaskCard key={t.id} task={t} now={now} nameOf={nameOf} avatarOf={avatarOf} unread={isUnread(t)} onOpen={() => onOpen(t)} />
              ))}
            </div>
          </section>
        ))
      )}
      {limit < shown.length && <GrowMark key={limit} onNear={grow} />}
      {limit >= shown.length && (
        <HistoryLine
          text={
            !older.more
              ? "Showing every task."
              : `Showing open tasks and those finished since ${SINCE.format(Date.parse(finishedSince))}${older.loaded ? `, and ${older.loaded} older ones` : ""}.`
          }
          paging={older}
          action="Show older tasks"
          onMore={onShowOlder}
        />
      )}
    </div>
  );
}

/** What the list holds of the history behind the window, and the way to page further back. */
export function HistoryLine({ text, paging, action, onMore }: { text: string; paging: Paging | null; action: string; onMore: () => void }) {
  return (
    <div className="desk-history">
      <p className="muted">{text}</p>
      {paging?.more && (
        <button type="button" className="btn btn--small" disabled={paging.loading} onClick={onMore}>
          {paging.loading ? "Loading…" : action}
        </button>
      )}
      {paging?.error && (
        <p className="form-error" role="alert">
          {paging.error}
        </p>
      )}
    </div>
  );
}

function TaskCard({
  task: t,
  now,
  nameOf,
  avatarOf,
  unread,
  onOpen,
}: {
  task: Task;
  now: number;
  nameOf: (userId: string | null) => string;
  avatarOf: (userId: string) => string | null;
  unread: boolean;
  onOpen: () => void;
}) {
  const { done, total } = progress(t);
  const end = dueEnd(t);
  const overdue = isOverdue(t, now);
  const left = timeLeft(t, now);
  return (
    <button type="button" className={`task-card card${overdue ? " is-overdue" : ""}`} onClick={onOpen}>
      <span className="task-card__title">
        {t.title}
        {unread && <span className="tag">New</span>}
      </span>
      {t.description && <span className="task-card__text muted">{t.description}</span>}
      {total > 0 && (
        <span className="task-card__progress">
          <span>Progress</span>
          <span>
            {done}/{total}
          </span>
          <span className="task-card__bar" role="progressbar" aria-valuemin={0} aria-valuemax={total} aria-valuenow={done} aria-label="Progress">
            <i style={{ width: `${(done / total) * 100}%` }} />
          </span>
        </span>
      )}
      <span className="task-card__foot">
        <span className={`due-chip${overdue ? " due-chip--danger" : ""}`}>
          {t.dueDate && end !== null
            ? `${overdue ? "Overdue:" : "Due to:"} ${DUE_CHIP.format(Date.parse(`${t.dueDate}T12:00:00Z`))} ${shortZoneName(taskZone(t), end)}`
            : "No due date"}
        </span>
        {left && (
          <span className="due-chip" title="Hours and minutes left until the end of the due date">
            {left}
          </span>
        )}
        <span className="desk-avatars">
          {t.assigneeIds.map((id) => (
            <span key={id} title={nameOf(id)}>
              <Avatar url={avatarOf(id)} name={nameOf(id)} size={22} />
            </span>
          ))}
        </span>
        <span className={`flag flag--${t.priority}`}>{PRIORITY_LABEL[t.priority]}</span>
        <span className={`badge badge--${t.status}`}>{STATUS_LABEL[t.status]}</span>
      </span>
    </button>
  );
}
