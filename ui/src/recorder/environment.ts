// What the recorder uses in the page: the web view's media facilities, the
// core's recording commands, local storage and the browser's downloads.
import {
  captureBegin,
  captureDelete,
  captureFinish,
  captureFolder,
  captureList,
  captureOpen,
  captureReveal,
  captureWrite,
  isDesktop,
  startSpeakerCapture,
} from "../desktop";
import { readStored, writeStored } from "../session/model";
import { createSoundMix } from "./mix";
import type { RecorderEnv } from "./recorder";

/** How long the browser's download link stays valid. */
const DOWNLOAD_LINK_MS = 60_000;

function download(file: Blob, name: string): void {
  const url = URL.createObjectURL(file);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_LINK_MS);
}

export function pageEnvironment(): RecorderEnv {
  return {
    desktop: isDesktop(),
    devices: typeof navigator === "undefined" ? undefined : navigator.mediaDevices,
    MediaRecorder: typeof MediaRecorder === "function" ? MediaRecorder : undefined,
    combine: (tracks) => new MediaStream(tracks),
    createMix: createSoundMix,
    core: {
      begin: captureBegin,
      write: captureWrite,
      finish: captureFinish,
      list: captureList,
      folder: captureFolder,
      open: captureOpen,
      reveal: captureReveal,
      remove: captureDelete,
      startSpeaker: startSpeakerCapture,
    },
    storage: { read: readStored, write: writeStored },
    now: () => Date.now(),
    download,
  };
}
