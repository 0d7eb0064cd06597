import { useState } from "react";
import { isInstalling, updateStore, type UpdateStore } from "./store";
import { useUpdates } from "./useUpdates";
import { ProgressBar, bannerLine, barFraction } from "./view";
import "./updates.css";

/**
 * Offers an available update at the foot of the frame. "Later" hides it for
 * that version until the page reloads; an install in progress shows anyway.
 */
export function UpdateBanner({ store = updateStore }: { store?: UpdateStore }) {
  const state = useUpdates(store);
  const [later, setLater] = useState<string | null>(null);
  const { update, error } = state;
  const installing = isInstalling(state);
  if (!update || (later === update.version && !installing)) return null;
  const bar = barFraction(state);
  return (
    <section className={`update-banner${error ? " update-banner--error" : ""}`} aria-label="Update">
      <span className="update-banner__icon" aria-hidden="true">
        <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round">
          <path d="M12 4v11M7 10l5 5 5-5M5 20h14" />
        </svg>
      </span>
      <div className="update-banner__text">
        <h2 className="update-banner__title">Tallowin {update.version} is available</h2>
        <p className={error ? "update-banner__error" : "muted"} role={error ? "alert" : "status"}>
          {bannerLine(state)}
        </p>
        {bar !== null && <ProgressBar fraction={bar} label="Download progress" />}
      </div>
      {!installing && (
        <div className="update-banner__buttons">
          <button type="button" className="btn btn--ghost" onClick={() => setLater(update.version)}>
            Later
          </button>
          <button type="button" className="btn btn--primary" onClick={() => store.install()}>
            {error ? "Try again" : "Update now"}
          </button>
        </div>
      )}
    </section>
  );
}
