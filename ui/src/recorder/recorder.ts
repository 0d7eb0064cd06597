// The recorder: one object for as long as someone is signed in, so that a
// recording goes on while they use other screens. It gathers the screen, the
// microphone and the speakers, has the web view's media recorder encode them,
// and hands the pieces to the core one after another (in a browser it keeps
// them and downloads the file at the end). Screens read its state through
// subscribe/getState; everything it talks to comes in through RecorderEnv.
import type { RecordingEntry, SpeakerCapture } from "../desktop";
import { platformTexts } from "../platform/texts";
import { deviceMessage, messageOf, screenMessage } from "./errors";
import { AUDIO_BITS_PER_SECOND, chooseFormat, PIECE_MS, proposedName, VIDEO_BITS_PER_SECOND } from "./formats";
import { microphonesFrom, readMicId, readSources, writeMicId, writeSources, type Microphone, type Sources, type Storage } from "./preferences";

export type Phase = "idle" | "starting" | "recording" | "paused" | "stopping";

export const SHARING_STOPPED = "Screen sharing stopped.";
/** The media recorder handed out no data at all (its encoders failed). */
export const NOTHING_RECORDED = "Nothing was recorded, so no file was kept.";
/** How often the elapsed time is brought up to date while recording. */
export const ELAPSED_TICK_MS = 500;

export interface RecorderState {
  sources: Sources;
  /** The chosen microphone; null for the default one. */
  micId: string | null;
  microphones: Microphone[];
  phase: Phase;
  /** Recording time only; pauses do not count. */
  elapsedMs: number;
  error: string;
  warning: string;
  /** The failure of the last open, reveal or delete. */
  actionError: string;
  lastSaved: RecordingEntry | null;
  /** The shared screen while it is being recorded. */
  preview: MediaStream | null;
  /** Null until first listed. */
  recordings: RecordingEntry[] | null;
  listError: string;
  folder: string | null;
}

export const isLive = (phase: Phase) => phase === "recording" || phase === "paused";

/** The core's recording commands (ui/src/desktop/capture.ts). */
export interface CaptureCore {
  begin(name: string, ext: string): Promise<string>;
  write(name: string, bytes: ArrayBuffer): Promise<void>;
  finish(name: string): Promise<RecordingEntry>;
  list(): Promise<RecordingEntry[]>;
  folder(): Promise<string>;
  open(name: string): Promise<void>;
  reveal(name?: string): Promise<void>;
  remove(name: string): Promise<void>;
  startSpeaker(): Promise<SpeakerCapture>;
}

/** The audio graph that mixes the sound sources into one track. */
export interface SoundMix {
  tracks: MediaStreamTrack[];
  close(): Promise<void>;
}

export interface MixRequest {
  /** The speakers' rate when they are in the mix; otherwise the graph's default. */
  sampleRate: number | undefined;
  streams: MediaStream[];
  speaker: SpeakerCapture | null;
}

type MediaRecorderClass = {
  new (stream: MediaStream, options?: MediaRecorderOptions): MediaRecorder;
  isTypeSupported(type: string): boolean;
};

export interface RecorderEnv {
  /** In the desktop program (else a plain browser). */
  desktop: boolean;
  devices: MediaDevices | undefined;
  MediaRecorder: MediaRecorderClass | undefined;
  /** One stream of these tracks. */
  combine(tracks: MediaStreamTrack[]): MediaStream;
  createMix(request: MixRequest): Promise<SoundMix>;
  core: CaptureCore;
  storage: Storage;
  now(): number;
  /** Browser only: hands the finished file to the browser's downloads. */
  download(file: Blob, name: string): void;
}

/** A failure of starting, carrying the sentence to show. */
class StartFailure extends Error {}

type Undo = () => unknown;

/** One recording from its start to its end. */
interface Run {
  recorder: MediaRecorder;
  name: string;
  /** Reverses the set-up, last step first. */
  undo: Undo[];
  /** Every write, one after another. */
  writes: Promise<void>;
  writeError: string | null;
  /** Browser only: the pieces so far. */
  pieces: Blob[];
  /** Whether any piece had data. */
  gotData: boolean;
  /** Settles once the media recorder has ended. */
  ended: Promise<void>;
  stopping: boolean;
}

async function undoAll(undo: Undo[]): Promise<void> {
  for (const step of [...undo].reverse()) {
    try {
      await step();
    } catch {
      // Releasing what is left matters more than this one step.
    }
  }
}

const stopTracks = (stream: MediaStream) => stream.getTracks().forEach((t) => t.stop());

export class Recorder {
  private state: RecorderState;
  private readonly listeners = new Set<() => void>();
  private run: Run | null = null;
  private closing = false;
  private tick: ReturnType<typeof setInterval> | null = null;
  /** Recording time before the current stretch. */
  private counted = 0;
  /** When the current stretch of recording began; null while not recording. */
  private since: number | null = null;
  private listing = 0;
  private readonly onDeviceChange = () => void this.refreshMicrophones();

  constructor(private readonly env: RecorderEnv) {
    this.state = {
      sources: readSources(env.storage),
      micId: readMicId(env.storage),
      microphones: [],
      phase: "idle",
      elapsedMs: 0,
      error: "",
      warning: "",
      actionError: "",
      lastSaved: null,
      preview: null,
      recordings: null,
      listError: "",
      folder: null,
    };
    env.devices?.addEventListener?.("devicechange", this.onDeviceChange);
    void this.refreshMicrophones();
  }

  get desktop(): boolean {
    return this.env.desktop;
  }

  getState = (): RecorderState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(change: Partial<RecorderState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }

  setSource(source: keyof Sources, on: boolean): void {
    if (this.state.phase !== "idle") return;
    const sources = { ...this.state.sources, [source]: on };
    writeSources(this.env.storage, sources);
    this.set({ sources });
  }

  /** Null chooses the default microphone. */
  setMicrophone(id: string | null): void {
    if (this.state.phase !== "idle") return;
    writeMicId(this.env.storage, id);
    this.set({ micId: id });
  }

  async refreshMicrophones(): Promise<void> {
    const devices = this.env.devices;
    if (typeof devices?.enumerateDevices !== "function") return;
    try {
      this.set({ microphones: microphonesFrom(await devices.enumerateDevices()) });
    } catch {
      // The list stays as it was.
    }
  }

  // ---- Starting --------------------------------------------------------

  /** Starts a recording of the sources that are on; only when idle. */
  async start(): Promise<void> {
    if (this.state.phase !== "idle" || this.run || this.closing) return;
    this.set({ phase: "starting", error: "", warning: "", lastSaved: null });
    const undo: Undo[] = [];
    let run: Run;
    try {
      run = await this.setUp(undo);
    } catch (error) {
      await undoAll(undo);
      const message = error instanceof StartFailure ? error.message : messageOf(error, "The recording could not start.");
      this.set({ phase: "idle", error: message });
      return;
    }
    this.run = run;
    this.counted = 0;
    this.since = this.env.now();
    this.tick = setInterval(() => this.set({ elapsedMs: this.elapsed() }), ELAPSED_TICK_MS);
    this.set({ phase: "recording", elapsedMs: 0 });
    if (this.state.sources.mic) void this.refreshMicrophones();
    // Signed out while it was starting.
    if (this.closing) await this.stop();
  }

  private async setUp(undo: Undo[]): Promise<Run> {
    const { env } = this;
    const { sources, micId } = this.state;
    const browser = !env.desktop;
    if (!sources.screen && !sources.mic && !sources.speaker) throw new StartFailure("Choose at least one thing to record.");
    const devices = env.devices;
    const MediaRecorderType = env.MediaRecorder;
    if (!MediaRecorderType || !devices) throw new StartFailure(platformTexts.cannotRecord);
    if (browser && sources.speaker && !sources.screen) {
      throw new StartFailure("In the browser, the speakers can only be recorded along with a screen.");
    }

    let screen: MediaStream | null = null;
    if (sources.screen) {
      if (typeof devices.getDisplayMedia !== "function") throw new StartFailure(platformTexts.cannotShareScreen);
      const systemAudio = browser && sources.speaker;
      const options = {
        video: { frameRate: { ideal: 30, max: 30 } },
        audio: systemAudio,
        ...(systemAudio ? { systemAudio: "include" } : {}),
      } as DisplayMediaStreamOptions;
      try {
        screen = await devices.getDisplayMedia(options);
      } catch (error) {
        throw new StartFailure(screenMessage(error));
      }
      const shared = screen;
      undo.push(() => stopTracks(shared));
    }

    let mic: MediaStream | null = null;
    if (sources.mic) {
      try {
        mic = await devices.getUserMedia({ audio: micId ? { deviceId: { exact: micId } } : true });
      } catch (error) {
        throw new StartFailure(deviceMessage(error, "microphone"));
      }
      const input = mic;
      undo.push(() => stopTracks(input));
    }

    let speaker: SpeakerCapture | null = null;
    if (sources.speaker && env.desktop) {
      speaker = await env.core.startSpeaker();
      const capture = speaker;
      undo.push(() => capture.stop());
    }

    const screenSound = screen && screen.getAudioTracks().length > 0 ? screen : null;
    if (browser && sources.speaker && !screenSound) {
      this.set({ warning: "The speakers are not in this recording. Next time, turn on sharing audio in the screen picker." });
    }

    let sound: MediaStreamTrack[] = [];
    if (mic || speaker || screenSound) {
      const mix = await env.createMix({
        sampleRate: speaker?.sampleRate,
        streams: [mic, screenSound && env.combine(screenSound.getAudioTracks())].filter((s): s is MediaStream => !!s),
        speaker,
      });
      undo.push(() => mix.close());
      sound = mix.tracks;
    }

    const video = screen?.getVideoTracks() ?? [];
    const format = chooseFormat(video.length > 0, (type) => MediaRecorderType.isTypeSupported(type));
    let recorder: MediaRecorder;
    try {
      recorder = new MediaRecorderType(env.combine([...video, ...sound]), {
        ...(format.mimeType ? { mimeType: format.mimeType } : {}),
        audioBitsPerSecond: AUDIO_BITS_PER_SECOND,
        ...(video.length > 0 ? { videoBitsPerSecond: VIDEO_BITS_PER_SECOND } : {}),
      });
    } catch (error) {
      // The web view has a media recorder but none of the encoders it needs.
      if ((error as { name?: unknown } | null)?.name === "NotSupportedError") throw new StartFailure(platformTexts.cannotRecord);
      throw error;
    }

    const proposed = proposedName(new Date(env.now()));
    const name = env.desktop ? await env.core.begin(proposed, format.ext) : `${proposed}.${format.ext}`;

    let ended!: () => void;
    const run: Run = {
      recorder,
      name,
      undo,
      writes: Promise.resolve(),
      writeError: null,
      pieces: [],
      gotData: false,
      ended: new Promise((resolve) => (ended = resolve)),
      stopping: false,
    };
    recorder.addEventListener("dataavailable", (event) => this.takePiece(run, (event as BlobEvent).data));
    recorder.addEventListener("stop", () => {
      ended();
      // The media recorder gave up by itself.
      if (!run.stopping) void this.stop();
    });
    for (const track of video) track.addEventListener("ended", () => void this.stop(SHARING_STOPPED));
    try {
      recorder.start(PIECE_MS);
    } catch (error) {
      if (env.desktop) await this.discard(name);
      throw error;
    }
    if (screen && video.length > 0) this.set({ preview: screen });
    return run;
  }

  /** Closes and deletes a recording file that never got any media. */
  private async discard(name: string): Promise<void> {
    try {
      await this.env.core.finish(name);
      await this.env.core.remove(name);
    } catch {
      // An empty file left in the folder is harmless.
    }
  }

  /**
   * One piece of media: kept in a browser; in the program, written after the
   * piece before it. The first failed write stops the recording, and no
   * later piece is written.
   */
  private takePiece(run: Run, piece: Blob): void {
    if (!piece || piece.size === 0) return;
    run.gotData = true;
    if (!this.env.desktop) {
      run.pieces.push(piece);
      return;
    }
    run.writes = run.writes.then(async () => {
      if (run.writeError !== null) return;
      try {
        await this.env.core.write(run.name, await piece.arrayBuffer());
      } catch (error) {
        run.writeError = messageOf(error, "Could not save the recording.");
        void this.stop(run.writeError);
      }
    });
  }

  // ---- Pause, resume and time -------------------------------------------

  private elapsed(): number {
    return this.counted + (this.since === null ? 0 : this.env.now() - this.since);
  }

  pause(): void {
    if (this.state.phase !== "recording" || !this.run) return;
    this.run.recorder.pause();
    this.counted = this.elapsed();
    this.since = null;
    this.set({ phase: "paused", elapsedMs: this.counted });
  }

  resume(): void {
    if (this.state.phase !== "paused" || !this.run) return;
    this.run.recorder.resume();
    this.since = this.env.now();
    this.set({ phase: "recording" });
  }

  // ---- Stopping ----------------------------------------------------------

  /**
   * Stops and saves the recording, once. `message` says why when it was not
   * the user: a failed write, or the screen share ending.
   */
  async stop(message: string | null = null): Promise<void> {
    const run = this.run;
    if (!run || run.stopping || !isLive(this.state.phase)) return;
    run.stopping = true;
    if (this.tick !== null) clearInterval(this.tick);
    this.tick = null;
    this.counted = this.elapsed();
    this.since = null;
    this.set({ phase: "stopping", preview: null, elapsedMs: this.counted });

    let error = message !== null && message !== SHARING_STOPPED ? message : "";
    try {
      if (run.recorder.state !== "inactive") run.recorder.stop();
      await run.ended;
      await run.writes;
      await undoAll(run.undo);
      if (!run.gotData) {
        // Rather than an empty file reported as saved.
        if (this.env.desktop) await this.discard(run.name);
        error = NOTHING_RECORDED;
      } else if (this.env.desktop) {
        error = (await this.finish(run)) ?? error;
      } else {
        const file = new Blob(run.pieces, { type: run.recorder.mimeType || run.pieces[0]?.type || "video/webm" });
        this.env.download(file, run.name);
        this.set({ lastSaved: { name: run.name, size: file.size, modified: this.env.now() } });
      }
    } catch (failure) {
      error = messageOf(failure, "The recording could not be finished.");
    }
    this.run = null;
    this.set({ phase: "idle", error });
    void this.refresh();
  }

  /** Closes the file; the error to show instead of the stop message, if any. */
  private async finish(run: Run): Promise<string | null> {
    try {
      const entry = await this.env.core.finish(run.name);
      if (run.writeError === null) this.set({ lastSaved: entry });
    } catch (failure) {
      if (run.writeError === null) throw failure;
    }
    return run.writeError === null ? null : `${run.writeError} What was recorded before that is in ${run.name}.`;
  }

  /** Signing out: a live recording is stopped and saved, and nothing starts again. */
  async close(): Promise<void> {
    this.closing = true;
    this.env.devices?.removeEventListener?.("devicechange", this.onDeviceChange);
    await this.stop();
  }

  // ---- The recordings ---------------------------------------------------

  /**
   * Learns the recordings folder once, for the Record tab (asking the core
   * creates the folder, so it is asked only when the screen shows).
   */
  async loadFolder(): Promise<void> {
    if (!this.env.desktop || this.state.folder !== null) return;
    try {
      const folder = await this.env.core.folder();
      if (this.state.folder === null) this.set({ folder });
    } catch {
      // The Recordings tab says what is wrong when it lists them.
    }
  }

  /** Lists the recordings and their folder again (desktop program only). */
  async refresh(): Promise<void> {
    if (!this.env.desktop) return;
    const at = ++this.listing;
    try {
      const [recordings, folder] = await Promise.all([this.env.core.list(), this.env.core.folder()]);
      if (at === this.listing) this.set({ recordings, folder, listError: "" });
    } catch (failure) {
      if (at === this.listing) this.set({ listError: messageOf(failure, "Could not list the recordings.") });
    }
  }

  private async act(work: () => Promise<void>): Promise<boolean> {
    this.set({ actionError: "" });
    try {
      await work();
      return true;
    } catch (failure) {
      this.set({ actionError: messageOf(failure, "That didn't work.") });
      return false;
    }
  }

  open(name: string): Promise<boolean> {
    return this.act(() => this.env.core.open(name));
  }

  reveal(name: string): Promise<boolean> {
    return this.act(() => this.env.core.reveal(name));
  }

  openFolder(): Promise<boolean> {
    return this.act(() => this.env.core.reveal());
  }

  /** Deletes a recording (the caller has asked the user first). */
  async remove(name: string): Promise<void> {
    const done = await this.act(() => this.env.core.remove(name));
    if (done && this.state.lastSaved?.name === name) this.set({ lastSaved: null });
    await this.refresh();
  }
}
