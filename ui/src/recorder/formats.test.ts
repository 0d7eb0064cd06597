import { describe, expect, it } from "vitest";
import { chooseFormat, formatElapsed, formatSize, proposedName } from "./formats";

describe("formats", () => {
  it.each([
    [0, "00:00"],
    [7_999, "00:07"],
    [59 * 60_000 + 59_000, "59:59"],
    [3_600_000, "1:00:00"],
    [65 * 60_000, "1:05:00"],
    [10 * 3_600_000 + 61_000, "10:01:01"],
  ])("elapsed %i ms reads %s", (ms, text) => expect(formatElapsed(ms)).toBe(text));

  it.each([
    [0, "1 KB"],
    [1, "1 KB"],
    [1024, "1 KB"],
    [2_500, "3 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [1_572_864, "1.5 MB"],
    [1_073_741_823, "1024.0 MB"],
    [1_073_741_824, "1.00 GB"],
    [2_415_919_104, "2.25 GB"],
  ])("%i bytes read %s", (bytes, text) => expect(formatSize(bytes)).toBe(text));

  it("proposes a name from the local date and time", () => {
    expect(proposedName(new Date(2025, 2, 1, 14, 5, 9))).toBe("Recording 2025-03-01 14.05.09");
  });

  it("takes the first supported format, and falls back to the recorder's own as webm", () => {
    const only =
      (...types: string[]) =>
      (type: string) =>
        types.includes(type);
    expect(chooseFormat(true, only("video/webm", "video/mp4"))).toEqual({ mimeType: "video/mp4", ext: "mp4" });
    expect(chooseFormat(true, only("video/webm;codecs=vp8,opus"))).toEqual({ mimeType: "video/webm;codecs=vp8,opus", ext: "webm" });
    expect(chooseFormat(false, only("audio/mp4;codecs=mp4a.40.2", "video/mp4"))).toEqual({ mimeType: "audio/mp4;codecs=mp4a.40.2", ext: "m4a" });
    expect(chooseFormat(false, only("video/mp4", "audio/webm"))).toEqual({ mimeType: "audio/webm", ext: "webm" });
    expect(chooseFormat(false, only())).toEqual({ mimeType: undefined, ext: "webm" });
  });
});
