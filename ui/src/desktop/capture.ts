// The core's recording store and speaker capture. Every failure rejects with
// an Error carrying the core's sentence, or "Capture ran into a problem."
import { call, callRaw, openChannel } from "./core";
import { failureError, ignoreFailure, surfaceFailure } from "./policies";

const PROBLEM = "Capture ran into a problem.";

/** One recording file in the recordings folder. */
export interface RecordingEntry {
  name: string;
  /** Bytes. */
  size: number;
  /** Last change, milliseconds since 1970. */
  modified: number;
}

/** A recording entry as the core sends it; null for anything else. */
export function recordingEntryFrom(value: unknown): RecordingEntry | null {
  const v = value as Partial<Record<keyof RecordingEntry, unknown>> | null;
  if (typeof v?.name !== "string" || typeof v.size !== "number" || typeof v.modified !== "number") return null;
  return { name: v.name, size: v.size, modified: v.modified };
}

function entry(value: unknown): RecordingEntry {
  const parsed = recordingEntryFrom(value);
  if (!parsed) throw failureError(null, PROBLEM);
  return parsed;
}

function text(value: unknown): string {
  if (typeof value !== "string") throw failureError(null, PROBLEM);
  return value;
}

/** Opens a new recording file; resolves with the free name the core chose. */
export async function captureBegin(name: string, ext: string): Promise<string> {
  return text(await surfaceFailure(call("capture_begin", { name, ext }), PROBLEM));
}

/** Appends one piece to the open recording `name`. */
export async function captureWrite(name: string, bytes: ArrayBuffer): Promise<void> {
  await surfaceFailure(callRaw("capture_write", bytes, { "x-name": name }), PROBLEM);
}

/** Closes the recording `name` and reads its entry back. */
export async function captureFinish(name: string): Promise<RecordingEntry> {
  return entry(await surfaceFailure(call("capture_finish", { name }), PROBLEM));
}

/** The finished recordings, newest first. */
export async function captureList(): Promise<RecordingEntry[]> {
  const list = await surfaceFailure(call("capture_list"), PROBLEM);
  if (!Array.isArray(list)) throw failureError(null, PROBLEM);
  return list.map(entry);
}

/** The recordings folder's path. */
export async function captureFolder(): Promise<string> {
  return text(await surfaceFailure(call("capture_folder"), PROBLEM));
}

export async function captureOpen(name: string): Promise<void> {
  await surfaceFailure(call("capture_open", { name }), PROBLEM);
}

/** Shows the recording in its folder, or opens the folder without a name. */
export async function captureReveal(name?: string): Promise<void> {
  await surfaceFailure(call("capture_reveal", name === undefined ? {} : { name }), PROBLEM);
}

export async function captureDelete(name: string): Promise<void> {
  await surfaceFailure(call("capture_delete", { name }), PROBLEM);
}

/** A running capture of what the computer's speakers play. */
export interface SpeakerCapture {
  /** Frames per second of the blocks. */
  sampleRate: number;
  /**
   * Where blocks go from now on (interleaved stereo 32-bit floats); until
   * this is called they are dropped.
   */
  onBlock(handler: (block: ArrayBuffer) => void): void;
  /** Stops the capture and closes its channel. */
  stop(): Promise<void>;
}

/** Starts listening to the speakers through a channel of its own. */
export async function startSpeakerCapture(): Promise<SpeakerCapture> {
  let handler: (block: ArrayBuffer) => void = () => {};
  const channel = await openChannel((block) => handler(block));
  let result: unknown;
  try {
    result = await surfaceFailure(call("capture_speaker_start", { channel: channel.handle }), PROBLEM);
  } catch (error) {
    channel.close();
    throw error;
  }
  const rate = (result as { sampleRate?: unknown } | null)?.sampleRate;
  if (typeof rate !== "number" || !(rate > 0)) {
    await ignoreFailure(call("capture_speaker_stop"));
    channel.close();
    throw failureError(null, PROBLEM);
  }
  return {
    sampleRate: rate,
    onBlock(next) {
      handler = next;
    },
    async stop() {
      handler = () => {};
      await ignoreFailure(call("capture_speaker_stop"));
      channel.close();
    },
  };
}
