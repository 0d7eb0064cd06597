// Texts and the progress bar shared by the update banner and the Settings
// screen's Updates section.
import { isInstalling, type UpdateState } from "./store";

const percent = (fraction: number) => Math.round(fraction * 100);

/** The fraction to draw as a bar: installing, size known, not yet complete. */
export function barFraction(s: UpdateState): number | null {
  return typeof s.progress === "number" && s.progress < 1 ? s.progress : null;
}

/** The Updates section's status line. */
export function statusLine(s: UpdateState): string {
  const version = s.update?.version ?? "";
  if (isInstalling(s)) {
    if (s.progress === null || s.progress === undefined) return `Downloading Tallowin ${version}…`;
    if (s.progress < 1) return `Downloading Tallowin ${version}… ${percent(s.progress)}%`;
    return "Installing… Tallowin will restart.";
  }
  if (s.checking) return "Checking for updates…";
  if (s.checksOff === "no-feed") return "This build of Tallowin has no update feed, so it does not look for updates.";
  if (s.checksOff === "system") return "Tallowin was installed by your system, so it is updated by your system's software updates.";
  if (s.update) return `Tallowin ${version} is available.`;
  if (s.checkedAt) {
    const time = s.checkedAt.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit", timeZoneName: "short" });
    return `Tallowin is up to date. Last checked at ${time}.`;
  }
  return "Tallowin has not checked for updates yet.";
}

/** The banner's second line. */
export function bannerLine(s: UpdateState): string {
  if (s.error) return s.error;
  if (isInstalling(s)) {
    if (s.progress === null || s.progress === undefined) return "Downloading…";
    if (s.progress < 1) return `Downloading… ${percent(s.progress)}%`;
    return "Installing… Tallowin will restart.";
  }
  return "Update now to get the latest features and fixes. Tallowin will restart.";
}

export function ProgressBar({ fraction, label }: { fraction: number; label: string }) {
  const value = percent(fraction);
  return (
    <div className="progress" role="progressbar" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={value}>
      <span className="progress__fill" style={{ width: `${value}%` }} />
    </div>
  );
}
