// The notifier on screen: toasts in a polite live region, and the countdowns
// of alarmed events at the bottom of the rail.
import { useEffect, useState, type ReactNode } from "react";
import { shortZoneName, localZone } from "../time/zones";
import { countdowns, timeLeftLabel } from "./alarms";
import type { DeskEvent } from "./events";
import type { Toast } from "./notifier";

export function Toasts({
  toasts,
  onChoose,
  onDismiss,
  children,
}: {
  toasts: Toast[];
  onChoose: (toast: Toast) => void;
  onDismiss: (key: string) => void;
  /** Other notices of the window, shown first in the same column. */
  children?: ReactNode;
}) {
  return (
    <div className="toasts" role="status" aria-live="polite">
      {children}
      {toasts.map((t) => (
        <div key={t.key} className="toast toast--desk">
          <button type="button" className="toast__body" onClick={() => onChoose(t)}>
            <strong>{t.title}</strong>
            {t.text && <span>{t.text}</span>}
          </button>
          <button type="button" className="btn btn--ghost btn--small toast__close" aria-label="Dismiss" title="Dismiss" onClick={() => onDismiss(t.key)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}

const TIME = new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit" });

/** Live countdowns to alarmed events, updated every second; a dismissed one stays away for this page's life. */
export function Countdowns({ events, me, onOpen }: { events: DeskEvent[]; me: string; onOpen: (eventId: string) => void }) {
  const [now, setNow] = useState(Date.now());
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(new Set());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  const list = countdowns(events, me, now, dismissed);
  if (list.length === 0) return null;
  return (
    <section className="countdowns" aria-label="Event alarms">
      {list.map(({ key, occurrence: o }) => (
        <div key={key} className="countdown">
          <button type="button" className="countdown__body" onClick={() => onOpen(o.event.id)}>
            <strong>
              {o.event.title} starts in {timeLeftLabel(o.start - now)}
            </strong>
            <span className="muted">
              {TIME.format(o.start)} {shortZoneName(localZone(), o.start)}
              {o.event.location.trim() && ` · ${o.event.location.trim()}`}
            </span>
          </button>
          <button
            type="button"
            className="btn btn--ghost btn--small"
            aria-label="Dismiss"
            title="Dismiss"
            onClick={() => setDismissed((d) => new Set(d).add(key))}>
            ×
          </button>
        </div>
      ))}
    </section>
  );
}
