import { afterEach, describe, expect, it, vi } from "vitest";
import { createBadge, drawOverlay, drawTray, type BadgeContext, type BadgePainter } from "./badge";
import { installFakeBridge, removeFakeBridge } from "./fake-bridge";

afterEach(removeFakeBridge);

const OVERLAY = Array(4096).fill(1);
const TRAY = Array(4096).fill(2);
const painter: BadgePainter = { overlay: async () => OVERLAY, tray: async () => TRAY };

const trayCalls = (fake: ReturnType<typeof installFakeBridge>) => fake.invoke.mock.calls.filter(([cmd]) => cmd === "set_tray_badge").map(([, args]) => args);

describe("badge operation", () => {
  it("sends the images for a count and clears both for zero", async () => {
    const fake = installFakeBridge();
    const badge = createBadge(painter);
    await badge(3);
    await badge(0);
    expect(fake.invoke.mock.calls).toEqual([
      ["plugin:window|set_overlay_icon", { icon: OVERLAY }],
      ["set_tray_badge", { count: 3, icon: TRAY }],
      ["plugin:window|set_overlay_icon", { icon: null }],
      ["set_tray_badge", { count: 0, icon: null }],
    ]);
  });

  it("sends the same count once, and again after a failure", async () => {
    let trayReady = false;
    const fake = installFakeBridge((cmd) => {
      if (cmd === "set_tray_badge" && !trayReady) throw "The tray icon is not ready yet.";
      return null;
    });
    const badge = createBadge(painter);
    await badge(2);
    trayReady = true;
    await badge(2);
    await badge(2);
    expect(trayCalls(fake)).toHaveLength(2);
  });

  it("repeats when drawing fails, and sends a negative count as zero", async () => {
    const fake = installFakeBridge();
    const badge = createBadge({ ...painter, overlay: () => Promise.reject(new Error("Could not draw the badge.")) });
    await badge(1);
    await badge(1);
    await badge(-4);
    expect(trayCalls(fake)).toEqual([
      { count: 1, icon: TRAY },
      { count: 1, icon: TRAY },
      { count: 0, icon: null },
    ]);
  });

  it("does nothing outside the program", async () => {
    const paint = vi.fn(painter.tray);
    await createBadge({ ...painter, tray: paint })(5);
    expect(paint).not.toHaveBeenCalled();
  });
});

/** A context that writes down the discs and texts drawn on it. */
function recordingContext() {
  const drawn: string[] = [];
  let path = "";
  const ctx = {
    fillStyle: "" as BadgeContext["fillStyle"],
    font: "",
    textAlign: "start" as CanvasTextAlign,
    textBaseline: "alphabetic" as CanvasTextBaseline,
    clearRect: () => drawn.push("clear"),
    beginPath: () => (path = ""),
    arc: (x: number, y: number, r: number) => (path = `disc ${x},${y} r${r}`),
    fill: () => drawn.push(`${path} ${String(ctx.fillStyle)}`),
    fillText: (text: string, x: number, y: number) =>
      drawn.push(`text "${text}" ${ctx.font} at ${x},${y} ${ctx.textAlign}/${ctx.textBaseline} ${String(ctx.fillStyle)}`),
    drawImage: (...a: unknown[]) => drawn.push(`logo ${a.slice(1).join(",")}`),
    getImageData: () => {
      throw new Error("unused");
    },
  };
  return { ctx: ctx as unknown as BadgeContext, drawn };
}

describe("badge images", () => {
  it.each([
    [7, "7", "13px"],
    [10, "9+", "10px"],
  ])("count %i reads %s on both images", (count, label, trayFont) => {
    const overlay = recordingContext();
    drawOverlay(overlay.ctx, count);
    expect(overlay.drawn).toEqual(["clear", "disc 16,16 r15 #c4552a", `text "${label}" 700 15px Segoe UI, sans-serif at 16,17 center/middle #ffffff`]);
    const tray = recordingContext();
    drawTray(tray.ctx, count, {} as CanvasImageSource);
    expect(tray.drawn).toEqual([
      "clear",
      "logo 0,0,32,32",
      "disc 22,22 r10.5 #ffffff",
      "disc 22,22 r9 #d32f2f",
      `text "${label}" 700 ${trayFont} Segoe UI, sans-serif at 22,23 center/middle #ffffff`,
    ]);
  });
});
