// The Tracker's "Time ranges" rail, and each range's online time it and the screen show.
import { SideMenu } from "../widgets/SideMenu";
import { dayIn } from "../time/days";
import { formatDuration } from "./format";
import { RANGES, rangeDays, period, type Period, type RangeId } from "./ranges";
import type { TrackerView } from "./useTracker";
import "./timer.css";

export function periodOf(id: RangeId, view: TrackerView): Period | null {
  if (!view.rows) return null;
  return period(rangeDays(id, dayIn(view.now, view.zone), view.rows), view.rows, view.zone, view.now);
}

export function TrackerRail({ view }: { view: TrackerView }) {
  return (
    <SideMenu
      title="Time ranges"
      active={view.range}
      onChoose={view.chooseRange}
      items={RANGES.map((r) => {
        const p = periodOf(r.id, view);
        return { id: r.id, label: r.label, hint: p ? `${formatDuration(p.online)} online` : "Loading…" };
      })}
    />
  );
}
