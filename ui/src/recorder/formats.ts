// Pure rules of the recorder: which media format to ask for, what a new
// recording is called, and how times and sizes read.

export type RecordingKind = "mp4" | "m4a" | "webm";

/** The media recorder's format and the file extension that goes with it. */
export interface MediaFormat {
  /** Undefined: the media recorder's own default. */
  mimeType: string | undefined;
  ext: RecordingKind;
}

const WITH_VIDEO: MediaFormat[] = [
  { mimeType: "video/mp4;codecs=avc1,mp4a.40.2", ext: "mp4" },
  { mimeType: "video/mp4", ext: "mp4" },
  { mimeType: "video/webm;codecs=vp9,opus", ext: "webm" },
  { mimeType: "video/webm;codecs=vp8,opus", ext: "webm" },
  { mimeType: "video/webm", ext: "webm" },
];

const SOUND_ONLY: MediaFormat[] = [
  { mimeType: "audio/mp4;codecs=mp4a.40.2", ext: "m4a" },
  { mimeType: "audio/webm;codecs=opus", ext: "webm" },
  { mimeType: "audio/webm", ext: "webm" },
];

export const VIDEO_BITS_PER_SECOND = 6_000_000;
export const AUDIO_BITS_PER_SECOND = 128_000;
/** The media recorder hands out a piece of data this often. */
export const PIECE_MS = 1000;

/** The first format the media recorder supports, in order of preference. */
export function chooseFormat(withVideo: boolean, isSupported: (mimeType: string) => boolean): MediaFormat {
  const found = (withVideo ? WITH_VIDEO : SOUND_ONLY).find((f) => f.mimeType !== undefined && isSupported(f.mimeType));
  return found ?? { mimeType: undefined, ext: "webm" };
}

const two = (n: number) => String(n).padStart(2, "0");

/** "Recording 2025-03-01 14.05.09", in local time. */
export function proposedName(at: Date): string {
  const date = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
  const time = `${two(at.getHours())}.${two(at.getMinutes())}.${two(at.getSeconds())}`;
  return `Recording ${date} ${time}`;
}

/** "00:07", "12:34", and from one hour on "1:05:00". */
export function formatElapsed(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  return hours > 0 ? `${hours}:${two(minutes)}:${two(seconds)}` : `${two(minutes)}:${two(seconds)}`;
}

const MB = 1_048_576;
const GB = 1_073_741_824;

/** "3 KB" (rounded up, at least 1), "1.5 MB", "2.25 GB". */
export function formatSize(bytes: number): string {
  if (bytes < MB) return `${Math.max(1, Math.ceil(bytes / 1024))} KB`;
  if (bytes < GB) return `${(bytes / MB).toFixed(1)} MB`;
  return `${(bytes / GB).toFixed(2)} GB`;
}
