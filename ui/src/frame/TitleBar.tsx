import { useEffect, useState, type MouseEvent } from "react";
import { useConnection } from "../connection/connection";
import { connectionQuality, downloadSpeedText } from "../connection/quality";
import {
  closeWindow,
  isWindowMaximized,
  minimizeWindow,
  startWindowDrag,
  toggleMaximizeWindow,
} from "../desktop";
import "./frame.css";

function ConnectionIndicator() {
  const state = useConnection();
  const { bars, label } = connectionQuality(state);
  const [open, setOpen] = useState(false);
  const tone = !state.online ? "off" : bars >= 3 ? "good" : bars === 2 ? "fair" : bars === 1 ? "weak" : "idle";
  return (
    <div
      className="conn"
      onMouseEnter={() => setOpen(true)}
      onMouseLeave={() => setOpen(false)}
      onMouseDown={(e) => e.stopPropagation()}
    >
      <button
        type="button"
        className={`conn__button conn--${tone}`}
        aria-label={`Connection: ${label}`}
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
        onFocus={() => setOpen(true)}
        onBlur={() => setOpen(false)}
      >
        <span className="conn__bars" aria-hidden="true">
          {[1, 2, 3, 4].map((n) => (
            <span key={n} className={n <= bars ? "on" : ""} style={{ height: `${3 + n * 2}px` }} />
          ))}
        </span>
        <span className="conn__label">{label}</span>
      </button>
      {open && (
        <div className="conn__card" role="tooltip">
          <strong>{state.online ? `${label} connection` : "No connection"}</strong>
          {state.online ? (
            <dl>
              <dt>Server response</dt>
              <dd>{state.latencyMs === null ? "Checking…" : `${state.latencyMs} ms`}</dd>
              <dt>Download speed</dt>
              <dd>{downloadSpeedText(state.downlinkMbps)}</dd>
            </dl>
          ) : (
            <p>Can't reach Tallowin. It reconnects and catches up as soon as the network is back.</p>
          )}
        </div>
      )}
    </div>
  );
}

/** The window's title bar; the whole bar moves the window. */
export function TitleBar() {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    let alive = true;
    const read = () => void isWindowMaximized().then((m) => alive && setMaximized(m));
    read();
    window.addEventListener("resize", read);
    return () => {
      alive = false;
      window.removeEventListener("resize", read);
    };
  }, []);

  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button")) return;
    if (e.detail === 2) {
      void toggleMaximizeWindow();
      return;
    }
    void startWindowDrag();
  };

  return (
    <header className="titlebar" onMouseDown={onMouseDown}>
      <img src="/logo.png" alt="" width={16} height={16} className="titlebar__logo" />
      <span className="titlebar__name">Tallowin</span>
      <div className="titlebar__spacer" />
      <ConnectionIndicator />
      <div className="titlebar__buttons">
        <button type="button" aria-label="Minimize" title="Minimize" onClick={() => void minimizeWindow()}>
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true"><path d="M1 5h8" stroke="currentColor" /></svg>
        </button>
        <button
          type="button"
          aria-label={maximized ? "Restore" : "Maximize"}
          title={maximized ? "Restore" : "Maximize"}
          onClick={() => void toggleMaximizeWindow().then(() => isWindowMaximized()).then(setMaximized)}
        >
          {maximized ? (
            <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true"><path d="M2.5 3.5h4v4h-4zM3.5 2.5h4v4" fill="none" stroke="currentColor" /></svg>
          ) : (
            <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true"><rect x="1.5" y="1.5" width="7" height="7" fill="none" stroke="currentColor" /></svg>
          )}
        </button>
        <button type="button" className="titlebar__close" aria-label="Close" title="Close" onClick={() => void closeWindow()}>
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true"><path d="M1.5 1.5l7 7M8.5 1.5l-7 7" stroke="currentColor" /></svg>
        </button>
      </div>
    </header>
  );
}
