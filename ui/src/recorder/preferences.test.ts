import { describe, expect, it } from "vitest";
import { KEY_CAPTURE_MIC, KEY_CAPTURE_SOURCES, microphonesFrom, readMicId, readSources, writeMicId } from "./preferences";

function storage(entries: Record<string, string> = {}) {
  const kept = new Map(Object.entries(entries));
  return {
    kept,
    read: (key: string) => kept.get(key) ?? null,
    write: (key: string, value: string | null) => void (value === null ? kept.delete(key) : kept.set(key, value)),
  };
}

describe("recorder preferences", () => {
  it.each([
    [undefined, { screen: true, mic: true, speaker: true }],
    ['{"speaker":false}', { screen: true, mic: true, speaker: false }],
    ['{"screen":false,"mic":"no","other":true}', { screen: false, mic: true, speaker: true }],
    ["[false]", { screen: true, mic: true, speaker: true }],
    ["{not json", { screen: true, mic: true, speaker: true }],
  ])("sources %s read as %o", (kept, sources) => {
    expect(readSources(storage(kept === undefined ? {} : { [KEY_CAPTURE_SOURCES]: kept }))).toEqual(sources);
  });

  it("keeps the chosen microphone, and nothing for the default one", () => {
    const s = storage();
    writeMicId(s, "abc");
    expect(readMicId(s)).toBe("abc");
    writeMicId(s, null);
    expect(s.kept.has(KEY_CAPTURE_MIC)).toBe(false);
    expect(readMicId(s)).toBeNull();
  });

  it("offers the named inputs, numbering the unnamed ones, without the default entry", () => {
    const devices = [
      { kind: "audioinput", deviceId: "default", label: "Default" },
      { kind: "audioinput", deviceId: "a", label: "Headset" },
      { kind: "videoinput", deviceId: "v", label: "Camera" },
      { kind: "audioinput", deviceId: "b", label: "" },
      { kind: "audioinput", deviceId: "", label: "" },
    ] as MediaDeviceInfo[];
    expect(microphonesFrom(devices)).toEqual([
      { id: "a", label: "Headset" },
      { id: "b", label: "Microphone 2" },
    ]);
  });
});
