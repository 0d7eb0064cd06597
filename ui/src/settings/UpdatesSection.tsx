import { isDesktop } from "../desktop";
import { isInstalling, updateStore, type UpdateStore } from "../updates/store";
import { useUpdates } from "../updates/useUpdates";
import { ProgressBar, barFraction, statusLine } from "../updates/view";
import { APP_VERSION } from "../version";
import { SettingRow } from "../widgets/SettingRow";
import { Switch } from "../widgets/Switch";

const AUTO_TITLE = "Update automatically";

export function UpdatesSection({ store = updateStore }: { store?: UpdateStore }) {
  const state = useUpdates(store);
  if (!isDesktop()) return <p className="settings-note">Updates are only in the installed Tallowin desktop app.</p>;
  const installing = isInstalling(state);
  const bar = barFraction(state);
  return (
    <div className="settings-group">
      <SettingRow title={AUTO_TITLE} hint="Tallowin installs new versions as soon as they are released, then restarts. Turn this off to choose when to update.">
        <Switch label={AUTO_TITLE} checked={state.autoUpdate} onChange={(on) => store.setAutomatic(on)} />
      </SettingRow>
      <hr className="settings-divider" />
      <h3 className="settings-subheading">Version</h3>
      <p className="settings-line">You have Tallowin {APP_VERSION}.</p>
      <p className="settings-line settings-status" role="status" aria-live="polite">
        {statusLine(state)}
      </p>
      {bar !== null && <ProgressBar fraction={bar} label="Download progress" />}
      {!installing && !state.checksOff && (
        <div className="settings-buttons">
          <button type="button" className="btn" disabled={state.checking} onClick={() => void store.check(true)}>
            {state.checking ? "Checking…" : "Check for updates"}
          </button>
          {state.update && (
            <button type="button" className="btn btn--primary" disabled={state.checking} onClick={() => store.install()}>
              Update now
            </button>
          )}
        </div>
      )}
      {state.error && (
        <p className="form-error" role="alert">
          {state.error}
        </p>
      )}
    </div>
  );
}
