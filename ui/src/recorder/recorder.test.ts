// The recorder's steps against hand-made media facilities and a fake core:
// what starts, in which order it is undone, how pieces are written, and how
// a recording ends.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RecordingEntry, SpeakerCapture } from "../desktop";
import { platformTexts } from "../platform/texts";
import { NO_SCREEN_CHOSEN } from "./errors";
import { KEY_CAPTURE_SOURCES } from "./preferences";
import { NOTHING_RECORDED, Recorder, type CaptureCore, type RecorderEnv, type SoundMix } from "./recorder";

class FakeTrack extends EventTarget {
  stopped = false;
  constructor(
    readonly kind: "audio" | "video",
    readonly label: string,
    private readonly log: string[],
  ) {
    super();
  }
  stop() {
    this.stopped = true;
    this.log.push(`stop ${this.label}`);
  }
}

class FakeStream {
  constructor(readonly tracks: FakeTrack[]) {}
  getTracks() {
    return this.tracks;
  }
  getAudioTracks() {
    return this.tracks.filter((t) => t.kind === "audio");
  }
  getVideoTracks() {
    return this.tracks.filter((t) => t.kind === "video");
  }
}

const asStream = (tracks: FakeTrack[]) => new FakeStream(tracks) as unknown as MediaStream;

/** A media recorder that hands out whatever the test gives it. */
class FakeMediaRecorder extends EventTarget {
  static supported = new Set(["audio/mp4;codecs=mp4a.40.2", "video/mp4"]);
  static created: FakeMediaRecorder[] = [];
  static isTypeSupported = (type: string) => FakeMediaRecorder.supported.has(type);
  state: RecordingState = "inactive";
  mimeType: string;
  timeslice = 0;
  constructor(
    readonly stream: FakeStream,
    readonly options: MediaRecorderOptions,
  ) {
    super();
    this.mimeType = options.mimeType ?? "";
    FakeMediaRecorder.created.push(this);
  }
  start(timeslice: number) {
    this.timeslice = timeslice;
    this.state = "recording";
  }
  pause() {
    this.state = "paused";
  }
  resume() {
    this.state = "recording";
  }
  stop() {
    this.state = "inactive";
    queueMicrotask(() => {
      this.piece("last");
      this.dispatchEvent(new Event("stop"));
    });
  }
  piece(text: string) {
    this.dispatchEvent(Object.assign(new Event("dataavailable"), { data: new Blob([text]) }));
  }
}

function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

interface Setup {
  desktop?: boolean;
  sources?: { screen: boolean; mic: boolean; speaker: boolean };
  getDisplayMedia?: () => Promise<MediaStream>;
  getUserMedia?: () => Promise<MediaStream>;
  MediaRecorder?: typeof FakeMediaRecorder;
}

function setup({ desktop = true, sources, getDisplayMedia, getUserMedia, MediaRecorder = FakeMediaRecorder }: Setup = {}) {
  const log: string[] = [];
  const stored = new Map<string, string>();
  if (sources) stored.set(KEY_CAPTURE_SOURCES, JSON.stringify(sources));
  const screenTrack = new FakeTrack("video", "screen", log);
  const micTrack = new FakeTrack("audio", "mic", log);
  const mixTrack = new FakeTrack("audio", "mix", log);
  const written: string[] = [];
  const speaker: SpeakerCapture = {
    sampleRate: 44_100,
    onBlock: () => {},
    stop: vi.fn(async () => void log.push("speaker stop")),
  };
  const core = {
    begin: vi.fn(async (name: string, ext: string) => `${name}.${ext}`),
    write: vi.fn(async (_name: string, bytes: ArrayBuffer) => void written.push(new TextDecoder().decode(bytes))),
    finish: vi.fn(async (name: string): Promise<RecordingEntry> => ({ name, size: 42, modified: 1 })),
    list: vi.fn(async (): Promise<RecordingEntry[]> => []),
    folder: vi.fn(async () => "/home/ada/Videos/Tallowin"),
    open: vi.fn(async () => {}),
    reveal: vi.fn(async () => {}),
    remove: vi.fn(async () => {}),
    startSpeaker: vi.fn(async () => {
      log.push("speaker start");
      return speaker;
    }),
  } satisfies CaptureCore;
  const createMix = vi.fn(async (): Promise<SoundMix> => {
    log.push("mix");
    return { tracks: [mixTrack as unknown as MediaStreamTrack], close: async () => void log.push("mix close") };
  });
  let now = 1_000_000;
  const env: RecorderEnv = {
    desktop,
    devices: {
      getDisplayMedia:
        getDisplayMedia ??
        (async () => {
          log.push("screen");
          return asStream([screenTrack]);
        }),
      getUserMedia:
        getUserMedia ??
        (async () => {
          log.push("mic");
          return asStream([micTrack]);
        }),
      enumerateDevices: async () => [],
      addEventListener: () => {},
      removeEventListener: () => {},
    } as unknown as MediaDevices,
    MediaRecorder: MediaRecorder as unknown as RecorderEnv["MediaRecorder"],
    combine: (tracks) => asStream(tracks as unknown as FakeTrack[]),
    createMix,
    core,
    storage: { read: (key) => stored.get(key) ?? null, write: (key, value) => void (value === null ? stored.delete(key) : stored.set(key, value)) },
    now: () => now,
    download: vi.fn(),
  };
  const recorder = new Recorder(env);
  const media = () => FakeMediaRecorder.created.at(-1)!;
  return { recorder, env, core, log, written, speaker, createMix, screenTrack, media, advance: (ms: number) => (now += ms) };
}

beforeEach(() => {
  FakeMediaRecorder.created = [];
});
afterEach(() => {
  vi.useRealTimers();
});

describe("starting", () => {
  it("sets up screen, microphone, speakers and mix in order, and records mp4 in one-second pieces", async () => {
    const { recorder, core, log, createMix, media, screenTrack } = setup();
    await recorder.start();
    expect(log).toEqual(["screen", "mic", "speaker start", "mix"]);
    expect(createMix).toHaveBeenCalledWith(expect.objectContaining({ sampleRate: 44_100 }));
    expect(media().options).toEqual({ mimeType: "video/mp4", audioBitsPerSecond: 128_000, videoBitsPerSecond: 6_000_000 });
    expect(media().stream.tracks.map((t) => t.label)).toEqual(["screen", "mix"]);
    expect(media().timeslice).toBe(1000);
    expect(core.begin).toHaveBeenCalledWith(expect.stringMatching(/^Recording \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d$/), "mp4");
    expect(recorder.getState()).toMatchObject({ phase: "recording", elapsedMs: 0, error: "" });
    expect(recorder.getState().preview?.getVideoTracks()).toEqual([screenTrack]);
  });

  it("records sound only as m4a, without a preview", async () => {
    const { recorder, core, media } = setup({ sources: { screen: false, mic: true, speaker: false } });
    await recorder.start();
    expect(media().options).toEqual({ mimeType: "audio/mp4;codecs=mp4a.40.2", audioBitsPerSecond: 128_000 });
    expect(core.begin).toHaveBeenCalledWith(expect.any(String), "m4a");
    expect(recorder.getState().preview).toBeNull();
  });

  it.each([
    ["nothing on", { sources: { screen: false, mic: false, speaker: false } }, "Choose at least one thing to record."],
    [
      "speakers without a screen in a browser",
      { desktop: false, sources: { screen: false, mic: true, speaker: true } },
      "In the browser, the speakers can only be recorded along with a screen.",
    ],
  ])("refuses to start with %s", async (_, options, message) => {
    const { recorder, log } = setup(options);
    await recorder.start();
    expect(recorder.getState()).toMatchObject({ phase: "idle", error: message });
    expect(log).toEqual([]);
  });

  it("says the web view cannot record when its recorder has no encoders", async () => {
    class NoEncoders extends FakeMediaRecorder {
      static override isTypeSupported = () => false;
      constructor(stream: FakeStream, options: MediaRecorderOptions) {
        super(stream, options);
        throw new DOMException("The MediaRecorder is unsupported on this platform", "NotSupportedError");
      }
    }
    const { recorder, log } = setup({ sources: { screen: false, mic: true, speaker: false }, MediaRecorder: NoEncoders });
    await recorder.start();
    expect(recorder.getState()).toMatchObject({ phase: "idle", error: platformTexts.cannotRecord });
    expect(log).toEqual(["mic", "mix", "mix close", "stop mic"]);
  });

  it("refusing the screen picker leaves nothing started, the speakers included", async () => {
    const refused = () => Promise.reject(new DOMException("Invalid constraint", "OverconstrainedError"));
    const { recorder, core, log } = setup({ getDisplayMedia: refused });
    await recorder.start();
    expect(recorder.getState()).toMatchObject({ phase: "idle", error: NO_SCREEN_CHOSEN });
    expect(core.startSpeaker).not.toHaveBeenCalled();
    expect(log).toEqual([]);
  });

  it("undoes what was set up, last first, when a later step fails", async () => {
    const { recorder, core, log } = setup();
    core.begin.mockRejectedValueOnce(new Error("Could not create the recording: Permission denied"));
    await recorder.start();
    expect(recorder.getState()).toMatchObject({ phase: "idle", error: "Could not create the recording: Permission denied" });
    expect(log).toEqual(["screen", "mic", "speaker start", "mix", "mix close", "speaker stop", "stop mic", "stop screen"]);
  });

  it.each([
    ["NotAllowedError", "Tallowin was not allowed to use the microphone."],
    ["NotFoundError", "No microphone was found."],
    ["NotReadableError", "The microphone is busy or blocked. Close other apps using it and try again."],
  ])("explains a microphone %s", async (name, message) => {
    const { recorder, log } = setup({ getUserMedia: () => Promise.reject(new DOMException("", name)) });
    await recorder.start();
    expect(recorder.getState().error).toBe(message);
    expect(log).toEqual(["screen", "stop screen"]);
  });
});

describe("writing pieces", () => {
  it("writes one piece after another; the first failure stops the recording and names the file", async () => {
    const { recorder, core, written, media, log } = setup({ sources: { screen: false, mic: true, speaker: true } });
    await recorder.start();
    const slow = deferred();
    core.write.mockImplementationOnce(async (_n, bytes) => {
      await slow.promise;
      written.push(new TextDecoder().decode(bytes));
    });
    core.write.mockImplementationOnce(async () => {
      throw new Error("Could not save the recording: No space left on device. Is the disk full?");
    });
    media().piece("one");
    media().piece("two");
    media().piece("three");
    await flush();
    expect(core.write).toHaveBeenCalledTimes(1);
    slow.resolve();
    await vi.waitFor(() => expect(recorder.getState().phase).toBe("idle"));

    expect(written).toEqual(["one"]);
    expect(core.write).toHaveBeenCalledTimes(2);
    const name = core.begin.mock.results[0]!.value as Promise<string>;
    expect(core.finish).toHaveBeenCalledWith(await name);
    expect(recorder.getState().error).toBe(
      `Could not save the recording: No space left on device. Is the disk full? What was recorded before that is in ${await name}.`,
    );
    expect(recorder.getState().lastSaved).toBeNull();
    expect(log).toContain("speaker stop");
  });

  it("skips empty pieces, and keeps no file when every piece was empty", async () => {
    const { recorder, core, media } = setup({ sources: { screen: false, mic: true, speaker: false } });
    await recorder.start();
    vi.spyOn(media(), "piece").mockImplementation(function (this: FakeMediaRecorder) {
      this.dispatchEvent(Object.assign(new Event("dataavailable"), { data: new Blob([]) }));
    });
    media().piece("");
    await recorder.stop();
    expect(core.write).not.toHaveBeenCalled();
    const name = await (core.begin.mock.results[0]!.value as Promise<string>);
    expect(core.remove).toHaveBeenCalledWith(name);
    expect(recorder.getState()).toMatchObject({ phase: "idle", error: NOTHING_RECORDED, lastSaved: null });
  });
});

describe("stopping", () => {
  it("stops once: waits for the last piece, releases everything, finishes and lists again", async () => {
    const { recorder, core, written, log } = setup();
    await recorder.start();
    const first = recorder.stop();
    const second = recorder.stop();
    expect(recorder.getState()).toMatchObject({ phase: "stopping", preview: null });
    await Promise.all([first, second]);
    expect(written).toEqual(["last"]);
    expect(core.finish).toHaveBeenCalledTimes(1);
    expect(log.slice(-4)).toEqual(["mix close", "speaker stop", "stop mic", "stop screen"]);
    expect(recorder.getState()).toMatchObject({ phase: "idle", error: "", lastSaved: { size: 42 } });
    await flush();
    expect(core.list).toHaveBeenCalled();
  });

  it("ending the screen share saves the recording without an error", async () => {
    const { recorder, core, screenTrack } = setup();
    await recorder.start();
    screenTrack.dispatchEvent(new Event("ended"));
    await vi.waitFor(() => expect(recorder.getState().phase).toBe("idle"));
    expect(core.finish).toHaveBeenCalled();
    expect(recorder.getState().error).toBe("");
  });

  it("in a browser, keeps the pieces and downloads them as one file", async () => {
    const { recorder, env, core } = setup({ desktop: false });
    await recorder.start();
    await recorder.stop();
    expect(core.begin).not.toHaveBeenCalled();
    expect(core.startSpeaker).not.toHaveBeenCalled();
    const [file, name] = vi.mocked(env.download).mock.calls[0]!;
    expect(name).toMatch(/^Recording .*\.mp4$/);
    expect(file.type).toBe("video/mp4");
    expect(await file.text()).toBe("last");
    expect(recorder.getState().lastSaved).toMatchObject({ name, size: 4 });
  });

  it("signing out stops a live recording and keeps anything from starting again", async () => {
    const { recorder, core } = setup();
    await recorder.start();
    await recorder.close();
    expect(core.finish).toHaveBeenCalled();
    await recorder.start();
    expect(recorder.getState().phase).toBe("idle");
  });
});

describe("pause and resume", () => {
  it("counts only recording time", async () => {
    vi.useFakeTimers();
    const { recorder, media, advance } = setup();
    await recorder.start();
    advance(3_000);
    vi.advanceTimersByTime(500);
    expect(recorder.getState().elapsedMs).toBe(3_000);
    recorder.pause();
    expect(media().state).toBe("paused");
    advance(60_000);
    vi.advanceTimersByTime(500);
    expect(recorder.getState()).toMatchObject({ phase: "paused", elapsedMs: 3_000 });
    recorder.resume();
    advance(2_000);
    vi.advanceTimersByTime(500);
    expect(recorder.getState()).toMatchObject({ phase: "recording", elapsedMs: 5_000 });
    recorder.resume();
    expect(media().state).toBe("recording");
  });
});
