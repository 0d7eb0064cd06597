// A longer range line by line: each day (or month) with its online and idle
// share of that day's time so far.
import { formatDuration, longMonth, shortDay } from "./format";
import { breakdown, breakdownUnit, share, type RangeDays, type RangeId } from "./ranges";
import type { DailyRows } from "./stats";

export function Breakdown({ id, range, rows, zone, now }: { id: RangeId; range: RangeDays; rows: DailyRows; zone: string; now: number }) {
  const unit = breakdownUnit(id);
  const title = unit === "day" ? "By day" : "By month";
  const lines = breakdown(id, range, rows, zone, now);
  return (
    <section className="tracker-card" aria-labelledby="tracker-breakdown">
      <h3 id="tracker-breakdown" className="tracker-card__title">
        {title}
      </h3>
      <ul className="tracker-lines" aria-label={title}>
        {lines.map((line) => {
          const label = unit === "day" ? shortDay(line.first) : longMonth(line.first);
          const online = line.span > 0 ? (line.online / line.span) * 100 : 0;
          const idle = line.span > 0 ? (line.idle / line.span) * 100 : 0;
          return (
            <li key={line.first} className="tracker-line">
              <span className="tracker-line__label">{label}</span>
              <span className="tracker-line__bar" role="img" aria-label={`${share(line.online, line.span)}% online, ${share(line.idle, line.span)}% idle`}>
                <span className="tracker-line__part tracker-line__part--awake" style={{ width: `${Math.min(online, 100)}%` }} />
                <span className="tracker-line__part tracker-line__part--idle" style={{ width: `${Math.min(idle, Math.max(0, 100 - online))}%` }} />
              </span>
              <span className="tracker-line__text">
                {formatDuration(line.online)} online · {formatDuration(line.idle)} idle
              </span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
