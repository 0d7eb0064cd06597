// The unread badge: the tray icon with a red count and the window's overlay
// disc. Both images are drawn on a 32 × 32 canvas and sent as RGBA bytes.
import { badgeCount } from "../session/model";
import { call, isDesktop } from "./core";

export const BADGE_SIZE = 32;

/** The smallest drawing surface the badge needs; a canvas context fits it. */
export type BadgeContext = Pick<CanvasRenderingContext2D, "clearRect" | "beginPath" | "arc" | "fill" | "fillText" | "drawImage" | "getImageData"> & {
  fillStyle: CanvasRenderingContext2D["fillStyle"];
  font: string;
  textAlign: CanvasTextAlign;
  textBaseline: CanvasTextBaseline;
};

function disc(ctx: BadgeContext, x: number, y: number, radius: number, colour: string): void {
  ctx.fillStyle = colour;
  ctx.beginPath();
  ctx.arc(x, y, radius, 0, 2 * Math.PI);
  ctx.fill();
}

function label(ctx: BadgeContext, text: string, font: string, x: number, y: number): void {
  ctx.fillStyle = "#ffffff";
  ctx.font = font;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillText(text, x, y);
}

/** The overlay: an orange disc with the count in white on a clear background. */
export function drawOverlay(ctx: BadgeContext, count: number): void {
  ctx.clearRect(0, 0, BADGE_SIZE, BADGE_SIZE);
  disc(ctx, 16, 16, 15, "#c4552a");
  label(ctx, badgeCount(count), "700 15px Segoe UI, sans-serif", 16, 17);
}

/** The tray image: the logo with a red count in its lower right corner. */
export function drawTray(ctx: BadgeContext, count: number, logo: CanvasImageSource): void {
  const text = badgeCount(count);
  ctx.clearRect(0, 0, BADGE_SIZE, BADGE_SIZE);
  ctx.drawImage(logo, 0, 0, BADGE_SIZE, BADGE_SIZE);
  disc(ctx, 22, 22, 10.5, "#ffffff");
  disc(ctx, 22, 22, 9, "#d32f2f");
  label(ctx, text, `700 ${text.length === 1 ? 13 : 10}px Segoe UI, sans-serif`, 22, 23);
}

function paint(draw: (ctx: BadgeContext) => void): number[] {
  const canvas = document.createElement("canvas");
  canvas.width = BADGE_SIZE;
  canvas.height = BADGE_SIZE;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("Could not draw the badge.");
  draw(ctx);
  return Array.from(ctx.getImageData(0, 0, BADGE_SIZE, BADGE_SIZE).data);
}

let logo: Promise<HTMLImageElement> | null = null;

/** The application logo, loaded once; a failed load is tried again next time. */
function loadLogo(): Promise<HTMLImageElement> {
  logo ??= new Promise<HTMLImageElement>((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("Could not load the logo."));
    image.src = "/logo.png";
  }).catch((err: unknown) => {
    logo = null;
    throw err;
  });
  return logo;
}

/** Turns a count into the two images' RGBA bytes (4096 values each). */
export interface BadgePainter {
  overlay(count: number): Promise<number[]>;
  tray(count: number): Promise<number[]>;
}

export const canvasPainter: BadgePainter = {
  overlay: async (count) => paint((ctx) => drawOverlay(ctx, count)),
  tray: async (count) => {
    const image = await loadLogo();
    return paint((ctx) => drawTray(ctx, count, image));
  },
};

/**
 * Makes a badge operation. It remembers the last count sent and does nothing
 * for the same count again; when the overlay or the tray update fails the
 * remembered count is forgotten, so the next call repeats the work even for
 * the same count. Failures are never reported.
 */
export function createBadge(painter: BadgePainter = canvasPainter): (count: number) => Promise<void> {
  let last = -1;
  const overlay = async (count: number) => {
    const icon = count > 0 ? await painter.overlay(count) : null;
    await call("plugin:window|set_overlay_icon", { icon });
  };
  const tray = async (count: number) => {
    const icon = count > 0 ? await painter.tray(count) : null;
    await call("set_tray_badge", { count: Math.max(0, count), icon });
  };
  return async (count) => {
    if (!isDesktop() || count === last) return;
    last = count;
    const results = await Promise.allSettled([overlay(count), tray(count)]);
    if (results.some((r) => r.status === "rejected")) last = -1;
  };
}

/** Shows `count` unread items on the tray icon and the window. */
export const setUnreadBadge = createBadge();
