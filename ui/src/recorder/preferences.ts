// The recorder's choices kept in local storage: which sources are on, and
// which microphone (none kept for the default one).

export const KEY_CAPTURE_SOURCES = "tallowin.capture-sources";
export const KEY_CAPTURE_MIC = "tallowin.capture-mic";

export interface Sources {
  screen: boolean;
  mic: boolean;
  speaker: boolean;
}

export const DEFAULT_SOURCES: Sources = { screen: true, mic: true, speaker: true };

export interface Storage {
  read(key: string): string | null;
  /** Null removes the key. */
  write(key: string, value: string | null): void;
}

/** The kept sources merged over the defaults; anything unreadable counts as absent. */
export function readSources(storage: Storage): Sources {
  let kept: unknown = null;
  try {
    kept = JSON.parse(storage.read(KEY_CAPTURE_SOURCES) ?? "null");
  } catch {
    // Damaged: the defaults.
  }
  const sources = { ...DEFAULT_SOURCES };
  if (kept && typeof kept === "object" && !Array.isArray(kept)) {
    for (const key of Object.keys(sources) as Array<keyof Sources>) {
      const value = (kept as Record<string, unknown>)[key];
      if (typeof value === "boolean") sources[key] = value;
    }
  }
  return sources;
}

export function writeSources(storage: Storage, sources: Sources): void {
  storage.write(KEY_CAPTURE_SOURCES, JSON.stringify(sources));
}

export function readMicId(storage: Storage): string | null {
  const id = storage.read(KEY_CAPTURE_MIC);
  return id ? id : null;
}

export function writeMicId(storage: Storage, id: string | null): void {
  storage.write(KEY_CAPTURE_MIC, id);
}

export interface Microphone {
  id: string;
  label: string;
}

/**
 * The microphones to offer: audio inputs other than the "default" entry (and
 * other than entries without an id, which the web view lists before it may
 * name them), unnamed ones as "Microphone <n>".
 */
export function microphonesFrom(devices: ReadonlyArray<Pick<MediaDeviceInfo, "kind" | "deviceId" | "label">>): Microphone[] {
  return devices
    .filter((d) => d.kind === "audioinput" && d.deviceId !== "default" && d.deviceId !== "")
    .map((d, i) => ({ id: d.deviceId, label: d.label || `Microphone ${i + 1}` }));
}
