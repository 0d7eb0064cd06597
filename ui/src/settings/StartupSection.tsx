import { useState } from "react";
import { isDesktop, setStartupSettings, startupSettings, type StartupSettings } from "../desktop";
import { platformTexts } from "../platform/texts";
import { SettingRow } from "../widgets/SettingRow";
import { Switch } from "../widgets/Switch";
import { messageOf, useCoreValue } from "./useCoreValue";

const LAUNCH_TITLE = platformTexts.launchTitle;

export function StartupSection() {
  const { value: settings, setValue: setSettings, error, setError } = useCoreValue(startupSettings, "Could not load startup settings.");
  const [saving, setSaving] = useState(false);

  if (!isDesktop()) return <p className="settings-note">These settings are only in the Tallowin desktop app.</p>;

  const change = (next: StartupSettings) => {
    const previous = settings;
    setSettings(next);
    setError("");
    setSaving(true);
    setStartupSettings(next)
      .catch((err: unknown) => {
        setSettings(previous);
        setError(messageOf(err, "Could not change startup settings."));
      })
      .finally(() => setSaving(false));
  };

  return (
    <div className="settings-group">
      <SettingRow title={LAUNCH_TITLE} hint="Tallowin starts when you sign in to your computer, so you see new messages.">
        <Switch
          label={LAUNCH_TITLE}
          checked={settings?.launchAtLogin ?? false}
          disabled={!settings || saving}
          onChange={(on) => settings && change({ ...settings, launchAtLogin: on })}
        />
      </SettingRow>
      <SettingRow title="Start minimized" hint={platformTexts.startMinimizedHint}>
        <Switch
          label="Start minimized"
          checked={settings?.startMinimized ?? false}
          disabled={!settings?.launchAtLogin || saving}
          onChange={(on) => settings && change({ ...settings, startMinimized: on })}
        />
      </SettingRow>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
