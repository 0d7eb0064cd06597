import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, removeFakeBridge } from "./fake-bridge";
import { checkForUpdate, downloadAndInstall, relaunch, type DownloadEvent } from "./updater";

afterEach(removeFakeBridge);

const text = (value: unknown) => new TextEncoder().encode(typeof value === "string" ? value : JSON.stringify(value)).buffer;

describe("updater helpers", () => {
  it.each([
    ["no update", null, null],
    [
      "an update with notes",
      { version: "0.7.0", currentVersion: "0.6.0", notes: "Fixes.", pubDate: "2025-01-01T00:00:00Z" },
      { version: "0.7.0", notes: "Fixes." },
    ],
    ["an update without notes", { version: "0.7.0", notes: null }, { version: "0.7.0", notes: "" }],
  ])("check reads %s", async (_, answer, expected) => {
    const fake = installFakeBridge(() => answer);
    await expect(checkForUpdate()).resolves.toEqual(expected);
    expect(fake.invoke).toHaveBeenCalledWith("plugin:updater|check", {});
  });

  it.each([
    ["the core's sentence", "The manifest has no entry for linux-x86_64.", "The manifest has no entry for linux-x86_64."],
    ["a fixed sentence otherwise", null, "Could not check for updates. Try again later."],
  ])("a failed check carries %s", async (_, failure, message) => {
    installFakeBridge(() => {
      throw failure;
    });
    await expect(checkForUpdate()).rejects.toThrow(message);
  });

  it("streams progress over a channel until the install ends, skipping odd messages", async () => {
    const seen: DownloadEvent[] = [];
    const fake = installFakeBridge((cmd) => {
      if (cmd !== "plugin:updater|download_and_install") return null;
      const send = fake.createChannel.mock.calls[0]![0];
      send(text({ event: "Started", data: { contentLength: 300 } }));
      send(text("not json"));
      send(text({ event: "Progress", data: { chunkLength: 100 } }));
      send(text({ event: "Finished" }));
      throw "The signature of the update does not match.";
    });
    const close = vi.fn();
    fake.createChannel.mockReturnValue({ handle: "__CHANNEL__:7", close });
    await expect(downloadAndInstall((e) => seen.push(e))).rejects.toThrow("The signature of the update does not match.");
    expect(fake.invoke).toHaveBeenCalledWith("plugin:updater|download_and_install", { onEvent: "__CHANNEL__:7" });
    expect(seen).toEqual([
      { event: "Started", contentLength: 300 },
      { event: "Progress", chunkLength: 100 },
    ]);
    expect(close).toHaveBeenCalledTimes(1);
  });

  it("relaunches through the process command", async () => {
    const fake = installFakeBridge();
    await relaunch();
    expect(fake.invoke).toHaveBeenCalledWith("plugin:process|restart", {});
  });
});
