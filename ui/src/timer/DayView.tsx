// Today or yesterday in detail: the day's timeline and its periods.
import type { Day } from "../time/days";
import { shortZoneName } from "../time/zones";
import { formatDuration, timeSpan } from "./format";
import type { Segment } from "./stats";
import { dayPeriods, dayWindow, hourMarks, timelineBars } from "./timeline";

export const STATUS_LABEL = { awake: "Online", idle: "Idle" } as const;

const markLabel = (hour: number) => `${String(hour).padStart(2, "0")}:00`;

export function DayView({ day, zone, segments }: { day: Day; zone: string; segments: readonly Segment[] }) {
  const bounds = dayWindow(day, zone);
  const bars = timelineBars(segments, bounds);
  const periods = dayPeriods(segments, bounds);
  return (
    <>
      <section className="tracker-card" aria-labelledby="tracker-timeline">
        <h3 id="tracker-timeline" className="tracker-card__title">
          Timeline of the day
        </h3>
        <div className="timeline">
          <ul className="timeline__track" aria-label="Timeline of the day">
            {bars.map(({ segment, left, width }) => {
              const title = `${STATUS_LABEL[segment.status]} ${timeSpan(segment.start, segment.end, zone, "–")}`;
              return (
                <li
                  key={`${segment.id ?? "live"}-${segment.start}`}
                  className={`timeline__bar timeline__bar--${segment.status}`}
                  style={{ left: `${left}%`, width: `${width}%` }}
                  title={title}
                  aria-label={title}
                />
              );
            })}
          </ul>
          <div className="timeline__marks" aria-hidden="true">
            {hourMarks(day, zone).map((m) => (
              <span key={m.hour} className="timeline__mark" style={{ left: `${m.left}%` }}>
                {markLabel(m.hour)}
              </span>
            ))}
          </div>
        </div>
        <p className="tracker-legend muted">
          <span className="tracker-legend__item">
            <span className="swatch swatch--awake" />
            Online
          </span>
          <span className="tracker-legend__item">
            <span className="swatch swatch--idle" />
            Idle
          </span>
          <span className="tracker-legend__item">
            <span className="swatch swatch--offline" />
            Offline
          </span>
          <span className="tracker-legend__zone">{shortZoneName(zone, bounds.start)}</span>
        </p>
      </section>
      <section className="tracker-card" aria-labelledby="tracker-periods">
        <h3 id="tracker-periods" className="tracker-card__title">
          Periods
        </h3>
        {periods.length === 0 ? (
          <p className="tracker-empty muted">Nothing recorded on this day.</p>
        ) : (
          <ul className="tracker-periods" aria-label="Periods">
            {periods.map(({ segment, start, end }) => (
              <li key={`${segment.id ?? "live"}-${segment.start}`} className="tracker-period">
                <span className={`swatch swatch--${segment.status}`} aria-hidden="true" />
                <span className="tracker-period__status">{STATUS_LABEL[segment.status]}</span>
                <span className="tracker-period__time">{timeSpan(start, end, zone)}</span>
                <span className="tracker-period__length">{formatDuration(end - start)}</span>
              </li>
            ))}
          </ul>
        )}
      </section>
    </>
  );
}
