import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, removeFakeBridge } from "./fake-bridge";
import { clip, coverSquare, loadPicture, notifyDesktop, onNotificationClick, personPicture } from "./notify";

afterEach(() => {
  removeFakeBridge();
  vi.useRealTimers();
});

describe("notify operation", () => {
  it("sends the title, or Tallowin for none, and the first 180 UTF-16 units of the body", async () => {
    const fake = installFakeBridge();
    await notifyDesktop("", `${"a".repeat(178)}😀tail`, "chat:c1:m1");
    expect(fake.invoke).toHaveBeenCalledExactlyOnceWith("notify", {
      title: "Tallowin",
      body: `${"a".repeat(178)}😀`,
      target: "chat:c1:m1",
      picture: null,
    });
  });

  it("names the group a notification belongs to, so that the next of it updates this one", async () => {
    const fake = installFakeBridge();
    await notifyDesktop("Bo", "3 new messages · hi", "chat:c1:m3", null, "c1");
    expect(fake.invoke).toHaveBeenCalledExactlyOnceWith("notify", {
      title: "Bo",
      body: "3 new messages · hi",
      target: "chat:c1:m3",
      picture: null,
      group: "c1",
    });
  });

  it("never ends the body with half a character", () => {
    expect(clip(`${"a".repeat(179)}😀`)).toBe("a".repeat(179));
    expect(clip("short 😀")).toBe("short 😀");
  });

  it.each([
    ["already granted", "granted", "granted", 1],
    ["granted when asked", "default", "granted", 1],
    ["refused when asked", "default", "denied", 0],
  ] as const)("falls back to the web view's notifications when the core fails: %s", async (_, before, answer, shown) => {
    installFakeBridge(() => {
      throw "No notification service.";
    });
    const made: unknown[][] = [];
    const request = vi.fn(async () => answer);
    vi.stubGlobal(
      "Notification",
      Object.assign(
        function (...args: unknown[]) {
          made.push(args);
        },
        {
          permission: before,
          requestPermission: request,
        },
      ),
    );
    await notifyDesktop("Lena", "Hi", "chat:c1");
    expect(made).toEqual(shown ? [["Lena", { body: "Hi" }]] : []);
    expect(request).toHaveBeenCalledTimes(before === "granted" ? 0 : 1);
  });

  it("does nothing outside the program", async () => {
    const made = vi.fn();
    vi.stubGlobal("Notification", Object.assign(made, { permission: "granted" }));
    await notifyDesktop("T", "B");
    expect(made).not.toHaveBeenCalled();
  });

  it("passes only text targets of clicked notifications", async () => {
    const fake = installFakeBridge();
    const seen: string[] = [];
    const stop = onNotificationClick((t) => seen.push(t));
    await vi.waitFor(() => expect(fake.listen).toHaveBeenCalledWith("notification-clicked", expect.any(Function)));
    fake.emit("notification-clicked", "desk:schedule");
    fake.emit("notification-clicked", null);
    stop();
    expect(seen).toEqual(["desk:schedule"]);
  });
});

describe("person picture", () => {
  function stubCanvas(available = true) {
    const drawn: string[] = [];
    const ctx = {
      fillStyle: "",
      font: "",
      textAlign: "",
      textBaseline: "",
      fillRect: (...a: number[]) => drawn.push(`rect ${a.join(",")} ${ctx.fillStyle}`),
      fillText: (t: string, x: number, y: number) => drawn.push(`text ${t} ${ctx.font} at ${x},${y} ${ctx.fillStyle}`),
      drawImage: (_: unknown, ...a: number[]) => drawn.push(`image ${a.join(",")}`),
    };
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue((available ? ctx : null) as never);
    vi.spyOn(HTMLCanvasElement.prototype, "toDataURL").mockReturnValue("data:image/png;base64,iVBORw0K");
    return drawn;
  }
  const wide = { width: 200, height: 100 } as HTMLImageElement;
  const initialsOn = (text: string) => ["rect 0,0,128,128 #d14a1d", `text ${text} 700 52px Segoe UI, sans-serif at 64,67 #ffffff`];

  it.each([
    ["the avatar, covering the square", { name: "Mia Lane", avatarUrl: "https://x/a.png" }, async () => wide, ["image -64,0,256,128"]],
    [
      "initials when the avatar fails",
      { name: "mia  lane  ross", avatarUrl: "https://x/a.png" },
      () => Promise.reject(new Error("Timed out")),
      initialsOn("ML"),
    ],
    ["two letters of a one-word name", { name: "mia" }, async () => wide, initialsOn("MI")],
    ["a question mark for no name", { name: "  " }, async () => wide, initialsOn("?")],
  ])("draws %s", async (_, person, load, expected) => {
    const drawn = stubCanvas();
    await expect(personPicture(person, load)).resolves.toBe("iVBORw0K");
    expect(drawn).toEqual(expected);
  });

  it("is null when nothing can be drawn", async () => {
    stubCanvas(false);
    await expect(personPicture({ name: "Mia" })).resolves.toBeNull();
  });

  it.each([
    [128, 128, { x: 0, y: 0, width: 128, height: 128 }],
    [64, 256, { x: 0, y: -192, width: 128, height: 512 }],
  ])("covers the square with a %i × %i image", (w, h, rect) => {
    expect(coverSquare(w, h)).toEqual(rect);
  });

  it("gives up on a picture after 4000 ms", async () => {
    vi.useFakeTimers();
    const loading = loadPicture("https://example.com/slow.png");
    let failure: unknown = null;
    loading.catch((err: unknown) => (failure = err));
    await vi.advanceTimersByTimeAsync(3999);
    expect(failure).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(failure).toEqual(new Error("Timed out"));
  });
});
