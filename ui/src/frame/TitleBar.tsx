import { useEffect, useRef, useState, type MouseEvent } from "react";
import { useConnection } from "../connection/connection";
import { connectionQuality, downloadSpeedText } from "../connection/quality";
import { closeWindow, isWindowMaximized, minimizeWindow, startWindowDrag, toggleMaximizeWindow } from "../desktop";
import { useDismiss } from "../shell/useDismiss";
import "./frame.css";

/**
 * The connection bars and their card. Hovering or focusing opens the card
 * for as long as the pointer or focus stays; a click pins it open, and a
 * second click, Escape or a click elsewhere closes it. In offline mode chosen
 * on the sign-in screen it says so rather than how the server answers.
 */
function ConnectionIndicator({ offlineMode }: { offlineMode: boolean }) {
  const state = useConnection();
  const quality = connectionQuality(state);
  const { bars, label } = offlineMode ? { bars: 0, label: "Offline mode" } : quality;
  const [mode, setMode] = useState<"closed" | "peek" | "pinned">("closed");
  const wrap = useRef<HTMLDivElement>(null);
  const open = mode !== "closed";
  useDismiss(wrap, mode === "pinned", () => setMode("closed"));
  const peek = () => setMode((m) => (m === "closed" ? "peek" : m));
  const unpeek = () => setMode((m) => (m === "peek" ? "closed" : m));
  const tone = offlineMode ? "idle" : !state.online ? "off" : bars >= 3 ? "good" : bars === 2 ? "fair" : bars === 1 ? "weak" : "idle";
  return (
    <div ref={wrap} className="conn" onMouseEnter={peek} onMouseLeave={unpeek} onMouseDown={(e) => e.stopPropagation()}>
      <button
        type="button"
        className={`conn__button conn--${tone}`}
        aria-label={`Connection: ${label}`}
        aria-expanded={open}
        onClick={() => setMode((m) => (m === "pinned" ? "closed" : "pinned"))}
        onFocus={peek}
        onBlur={unpeek}>
        <span className="conn__bars" aria-hidden="true">
          {[1, 2, 3, 4].map((n) => (
            <span key={n} className={n <= bars ? "on" : ""} style={{ height: `${3 + n * 2}px` }} />
          ))}
        </span>
        <span className="conn__label">{label}</span>
      </button>
      {open && (
        <div className="conn__card" role="tooltip">
          {offlineMode ? (
            <>
              <strong>Offline mode</strong>
              <p>You chose to work offline. Tallowin does not reach its server until you sign in.</p>
            </>
          ) : (
            <>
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
            </>
          )}
        </div>
      )}
    </div>
  );
}

/** The window's title bar; the whole bar moves the window. */
export function TitleBar({ offlineMode = false }: { offlineMode?: boolean } = {}) {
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
      <ConnectionIndicator offlineMode={offlineMode} />
      <div className="titlebar__buttons">
        <button type="button" aria-label="Minimize" title="Minimize" onClick={() => void minimizeWindow()}>
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <path d="M1 5h8" stroke="currentColor" />
          </svg>
        </button>
        <button
          type="button"
          aria-label={maximized ? "Restore" : "Maximize"}
          title={maximized ? "Restore" : "Maximize"}
          onClick={() =>
            void toggleMaximizeWindow()
              .then(() => isWindowMaximized())
              .then(setMaximized)
          }>
          {maximized ? (
            <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
              <path d="M2.5 3.5h4v4h-4zM3.5 2.5h4v4" fill="none" stroke="currentColor" />
            </svg>
          ) : (
            <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
              <rect x="1.5" y="1.5" width="7" height="7" fill="none" stroke="currentColor" />
            </svg>
          )}
        </button>
        <button type="button" className="titlebar__close" aria-label="Close" title="Close" onClick={() => void closeWindow()}>
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <path d="M1.5 1.5l7 7M8.5 1.5l-7 7" stroke="currentColor" />
          </svg>
        </button>
      </div>
    </header>
  );
}
