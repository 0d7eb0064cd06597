// The Tracker screen with the switch, the range's tiles and its timeline or
// breakdown.
import { useMemo, useState } from "react";
import { Switch } from "../widgets/Switch";
import { addDays, dayIn } from "../time/days";
import { shortZoneName, zoneChoices } from "../time/zones";
import { Breakdown } from "./Breakdown";
import { DayView } from "./DayView";
import { formatDuration, mediumDate } from "./format";
import { RANGES, rangeDays, share, type Period, type RangeId } from "./ranges";
import { periodOf } from "./TrackerRail";
import { trackingEnabled, type TimerState, type TimerStore } from "./store";
import type { TrackerView } from "./useTracker";
import "./timer.css";

const SUFFIX: Partial<Record<RangeId, string>> = { today: " of the day so far", yesterday: " of the day" };
const LEAD_TITLE = "Always on for Leadership members";
export const OFF_TEXT = "Time tracking is off. Turn it on to record your online and idle time while Tallowin is running.";

function TrackerSwitch({ store, state }: { store: TimerStore | null; state: TimerState }) {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const enabled = trackingEnabled(state);
  const known = state.lead || state.optedIn !== null;
  const toggle = (on: boolean) => {
    if (!store) return;
    setSaving(true);
    setError(null);
    store.setEnabled(on).then(
      () => setSaving(false),
      (e: unknown) => {
        setSaving(false);
        setError(e instanceof Error ? e.message : String(e));
      },
    );
  };
  return (
    <>
      <div className="tracker-switch" title={state.lead ? LEAD_TITLE : undefined}>
        <span className="tracker-switch__state" aria-hidden="true">
          {known ? (enabled ? "On" : "Off") : ""}
        </span>
        <Switch label="Time Tracker" checked={enabled} disabled={!store || state.lead || !known || saving} onChange={toggle} />
      </div>
      {error && (
        <p className="form-error tracker-switch__error" role="alert">
          {error}
        </p>
      )}
    </>
  );
}

function Tile({
  status,
  label,
  value,
  span,
  suffix,
  failed,
}: {
  status: string;
  label: string;
  value: number | null;
  span: number;
  suffix: string;
  failed: boolean;
}) {
  return (
    <div className={`tracker-tile tracker-tile--${status}`} role="group" aria-label={label}>
      <span className="tracker-tile__label">
        <span className={`swatch swatch--${status}`} aria-hidden="true" />
        {label}
      </span>
      {value === null ? (
        <span className="tracker-tile__value muted">{failed ? "—" : "Loading…"}</span>
      ) : (
        <>
          <strong className="tracker-tile__value">{formatDuration(value)}</strong>
          <span className="tracker-tile__share">
            {share(value, span)}%{suffix}
          </span>
        </>
      )}
    </div>
  );
}

function ZoneChoice({ zone, now, onChoose }: { zone: string; now: number; onChoose: (zone: string) => void }) {
  // Some four hundred zones: their names are worked out once per zone and hour.
  const hour = Math.floor(now / 3_600_000);
  const options = useMemo(() => zoneChoices(zone).map((z) => ({ zone: z, text: `${z} (${shortZoneName(z, hour * 3_600_000)})` })), [zone, hour]);
  return (
    <label className="tracker-zone">
      <span className="tracker-zone__label">Time zone</span>
      <select className="input" value={zone} onChange={(e) => onChoose(e.target.value)}>
        {options.map((o) => (
          <option key={o.zone} value={o.zone}>
            {o.text}
          </option>
        ))}
      </select>
    </label>
  );
}

export function TrackerScreen({ store, state, view }: { store: TimerStore | null; state: TimerState; view: TrackerView }) {
  const range = RANGES.find((r) => r.id === view.range) ?? RANGES[0]!;
  const days = rangeDays(range.id, dayIn(view.now, view.zone), view.rows ?? new Map());
  const p = periodOf(range.id, view);
  const single = range.id === "today" || range.id === "yesterday";
  const dates = single ? mediumDate(days.first) : `${mediumDate(days.first)} – ${mediumDate(addDays(days.end, -1))}`;
  const suffix = SUFFIX[range.id] ?? " of this period";
  const value = (pick: (p: Period) => number) => (p ? pick(p) : null);
  const known = state.lead || state.optedIn !== null;
  return (
    <section className="screen tracker">
      <header className="screen__header">
        <h1>Time Tracker</h1>
        <TrackerSwitch store={store} state={state} />
      </header>
      <div className="screen__body tracker__body">
        {known && !trackingEnabled(state) && <p className="notice tracker__off">{OFF_TEXT}</p>}
        <div className="tracker__heading">
          <div className="tracker__title">
            <h2>{range.label}</h2>
            <p className="muted">{dates}</p>
          </div>
          <ZoneChoice zone={view.zone} now={view.now} onChoose={view.chooseZone} />
        </div>
        {view.error && (
          <div className="form-error tracker__error" role="alert">
            <span>{view.error}</span>
            <button type="button" className="btn btn--small" onClick={view.retry}>
              Try again
            </button>
          </div>
        )}
        <div className="tracker__tiles">
          <Tile status="awake" label="Online" value={value((x) => x.online)} span={p?.span ?? 0} suffix={suffix} failed={view.error !== null} />
          <Tile status="idle" label="Idle" value={value((x) => x.idle)} span={p?.span ?? 0} suffix={suffix} failed={view.error !== null} />
          <Tile status="offline" label="Offline" value={value((x) => x.offline)} span={p?.span ?? 0} suffix={suffix} failed={view.error !== null} />
        </div>
        {view.rows &&
          view.segments &&
          (single ? (
            <DayView day={days.first} zone={view.zone} segments={view.segments} />
          ) : (
            <Breakdown id={range.id} range={days} rows={view.rows} zone={view.zone} now={view.now} />
          ))}
      </div>
    </section>
  );
}
