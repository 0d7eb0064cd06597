// Desktop notifications raised by the interface, and their clicks.
import { initials } from "../session/model";
import { call, isDesktop, listen } from "./core";
import type { Unsubscribe } from "./types";

export const NOTIFY_BODY_LIMIT = 180;
export const PICTURE_SIZE = 128;
export const PICTURE_TIMEOUT_MS = 4000;

/** Whom a notification is about; their picture goes beside the text. */
export interface NotifyPerson {
  name: string;
  avatarUrl?: string | null;
}

/** Loads an image for drawing on a canvas; rejects after `timeoutMs`. */
export function loadPicture(url: string, timeoutMs = PICTURE_TIMEOUT_MS): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    const timer = setTimeout(() => {
      image.onload = image.onerror = null;
      image.src = "";
      reject(new Error("Timed out"));
    }, timeoutMs);
    image.onload = () => {
      clearTimeout(timer);
      resolve(image);
    };
    image.onerror = () => {
      clearTimeout(timer);
      reject(new Error("Could not load the picture."));
    };
    image.crossOrigin = "anonymous";
    image.src = url;
  });
}

/** Where an image of `width` × `height` lands when it covers the square, centred. */
export function coverSquare(width: number, height: number, size = PICTURE_SIZE) {
  const scale = Math.max(size / width, size / height);
  const w = width * scale;
  const h = height * scale;
  return { x: (size - w) / 2, y: (size - h) / 2, width: w, height: h };
}

/**
 * The person's picture as Base64 PNG (no "data:" prefix): their avatar
 * covering a 128 × 128 square, or their initials on orange when there is no
 * avatar or it cannot be loaded. Null when nothing can be drawn.
 */
export async function personPicture(
  person: NotifyPerson,
  load: (url: string) => Promise<CanvasImageSource & { width: number; height: number }> = loadPicture,
): Promise<string | null> {
  try {
    const canvas = document.createElement("canvas");
    canvas.width = PICTURE_SIZE;
    canvas.height = PICTURE_SIZE;
    const ctx = canvas.getContext("2d");
    if (!ctx) return null;
    let drawn = false;
    if (person.avatarUrl) {
      try {
        const image = await load(person.avatarUrl);
        const at = coverSquare(image.width, image.height);
        ctx.drawImage(image, at.x, at.y, at.width, at.height);
        drawn = true;
      } catch {
        // Falls back to the initials below.
      }
    }
    if (!drawn) {
      ctx.fillStyle = "#d14a1d";
      ctx.fillRect(0, 0, PICTURE_SIZE, PICTURE_SIZE);
      ctx.fillStyle = "#ffffff";
      ctx.font = "700 52px Segoe UI, sans-serif";
      ctx.textAlign = "center";
      ctx.textBaseline = "middle";
      ctx.fillText(initials(person.name) || "?", 64, 67);
    }
    const url = canvas.toDataURL("image/png");
    const comma = url.indexOf(",");
    return url.startsWith("data:image/png;base64,") ? url.slice(comma + 1) : null;
  } catch {
    return null;
  }
}

/**
 * The first `limit` UTF-16 units of `text`, one fewer when the cut would split
 * a surrogate pair: half a character is not valid text for the core.
 */
export function clip(text: string, limit = NOTIFY_BODY_LIMIT): string {
  const cut = text.slice(0, limit);
  const last = cut.charCodeAt(cut.length - 1);
  return cut.length === limit && last >= 0xd800 && last <= 0xdbff ? cut.slice(0, -1) : cut;
}

/** The browser's own notification, plain: no picture and no click routing. */
async function showWebNotification(title: string, body: string): Promise<void> {
  try {
    if (typeof Notification === "undefined") return;
    let permission = Notification.permission;
    if (permission !== "granted") permission = await Notification.requestPermission();
    if (permission === "granted") new Notification(title, { body });
  } catch {
    // The page never reports a notification that could not be shown.
  }
}

/**
 * Shows a desktop notification; a click comes back through
 * onNotificationClick with `target`. Notifications of one `group` (a
 * conversation's messages) are one: a later one updates the one still shown.
 * When the core cannot show it, the web view's own notifications are tried
 * instead. Outside the program nothing happens, and nothing is ever reported.
 */
export async function notifyDesktop(
  title: string,
  body: string,
  target: string | null = null,
  person: NotifyPerson | null = null,
  group: string | null = null,
): Promise<void> {
  if (!isDesktop()) return;
  const shown = title || "Tallowin";
  const text = clip(body);
  const picture = person ? await personPicture(person) : null;
  try {
    await call("notify", group ? { title: shown, body: text, target, picture, group } : { title: shown, body: text, target, picture });
  } catch {
    await showWebNotification(shown, text);
  }
}

/** Calls back with the target of every clicked notification. */
export function onNotificationClick(callback: (target: string) => void): Unsubscribe {
  return listen("notification-clicked", (payload) => {
    if (typeof payload === "string") callback(payload);
  });
}
