import { useEffect, useState } from "react";
import { isDesktop, setStartupSettings, startupSettings, type StartupSettings } from "../desktop";
import { SettingRow, Switch } from "./Switch";

const LAUNCH_TITLE = "Open Tallowin when Windows starts";

const messageOf = (err: unknown, sentence: string) => (err instanceof Error && err.message ? err.message : sentence);

export function StartupSection() {
  const desktop = isDesktop();
  const [settings, setSettings] = useState<StartupSettings | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");

  useEffect(() => {
    if (!desktop) return;
    let alive = true;
    startupSettings().then(
      (loaded) => alive && setSettings(loaded),
      (err: unknown) => alive && setError(messageOf(err, "Could not load startup settings.")),
    );
    return () => {
      alive = false;
    };
  }, [desktop]);

  if (!desktop) return <p className="settings-note">These settings are only in the Tallowin desktop app.</p>;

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
        <Switch label={LAUNCH_TITLE} checked={settings?.launchAtLogin ?? false} disabled={!settings || saving}
          onChange={(on) => settings && change({ ...settings, launchAtLogin: on })} />
      </SettingRow>
      <SettingRow title="Start minimized"
        hint="Tallowin starts in the system tray, without opening its window. Turn this off to open the window when Windows starts.">
        <Switch label="Start minimized" checked={settings?.startMinimized ?? false} disabled={!settings?.launchAtLogin || saving}
          onChange={(on) => settings && change({ ...settings, startMinimized: on })} />
      </SettingRow>
      {error && <p className="form-error" role="alert">{error}</p>}
    </div>
  );
}
