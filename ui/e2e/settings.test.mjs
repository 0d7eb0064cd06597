// The Settings screen and the update banner in headless Chromium, with a
// stand-in for the desktop program's bridge injected before the page loads;
// and the badge and notification pictures drawn by a real canvas.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { createServer } from "vite";
import { latestCode, startStack } from "./harness.mjs";

let stack, backend, site, browser;
const shots = process.env.E2E_SHOTS;

before(
  async () => {
    stack = await startStack("e2e-settings");
    ({ backend, site, browser } = stack);
    if (shots) mkdirSync(shots, { recursive: true });
  },
  { timeout: 240_000 },
);

after(() => stack?.stop());

/**
 * The object the desktop program injects, answering from a small table. An
 * update download reports 42 % over its channel and then never finishes, so
 * the page stays in the middle of it. Calls are kept in window.__calls.
 */
function fakeDesktop() {
  const channels = new Map();
  let next = 1;
  window.__calls = [];
  localStorage.setItem("tallowin.autoUpdate", "off");
  const answers = {
    startup_settings: () => ({ launchAtLogin: true, startMinimized: true }),
    set_startup_settings: () => null,
    open_shortcut: () => ({ shortcut: "Ctrl+Alt+S", active: true }),
    set_open_shortcut: (a) => ({ shortcut: a.shortcut, active: a.shortcut !== "" }),
    "plugin:updater|check": () => ({ version: "0.7.0", currentVersion: "0.6.0", notes: "Faster chats.", pubDate: null }),
    "plugin:updater|download_and_install": (a) => {
      const send = channels.get(a.onEvent);
      const message = (m) => send(new TextEncoder().encode(JSON.stringify(m)).buffer);
      message({ event: "Started", data: { contentLength: 1000 } });
      message({ event: "Progress", data: { chunkLength: 420 } });
      return new Promise(() => {});
    },
  };
  window.__TALLOWIN__ = {
    invoke: async (cmd, args = {}) => {
      window.__calls.push([cmd, args]);
      const answer = answers[cmd];
      return answer ? answer(args) : null;
    },
    invokeRaw: async () => null,
    listen: () => () => {},
    createChannel: (onMessage) => {
      const handle = `__CHANNEL__:${next++}`;
      channels.set(handle, onMessage);
      return { handle, close: () => channels.delete(handle) };
    },
  };
}

async function signedIn(email, { dark = false, desktop = true } = {}) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 780 }, colorScheme: dark ? "dark" : "light" });
  if (desktop) await context.addInitScript(fakeDesktop);
  const page = await context.newPage();
  await page.goto(site.url);
  await page.getByLabel("Email").fill(email);
  await page.getByRole("button", { name: "Send code" }).click();
  await page.getByLabel("6-digit code").waitFor();
  await page.getByLabel("6-digit code").fill(await latestCode(backend, email));
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("navigation", { name: "Main" }).waitFor({ timeout: 20_000 });
  await page.getByRole("button", { name: "Settings" }).click();
  return { context, page };
}

async function shot(page, name) {
  if (shots) await page.screenshot({ path: join(shots, `${name}.png`) });
}

const rail = (page) => page.getByRole("navigation", { name: "Settings sections" });
const openSection = async (page, label) => {
  await rail(page)
    .getByRole("button", { name: new RegExp(`^${label}`) })
    .click();
  await page.getByRole("heading", { level: 1, name: label }).waitFor();
};
const background = (page) => page.evaluate(() => getComputedStyle(document.body).backgroundColor);

describe("settings screen", () => {
  for (const dark of [false, true]) {
    const theme = dark ? "dark" : "light";
    test(`every section renders in the ${theme} theme`, async () => {
      const { context, page } = await signedIn(`sally.settings.${theme}@example.com`, { dark });
      await page.getByRole("heading", { level: 1, name: "Appearance" }).waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
      await shot(page, `settings-appearance-${theme}`);
      await openSection(page, "Startup");
      await page.getByRole("switch", { name: "Start minimized" }).and(page.locator(":enabled")).waitFor();
      await shot(page, `settings-startup-${theme}`);
      await openSection(page, "Shortcut");
      await page.getByLabel("Ctrl + Alt + S").waitFor();
      await shot(page, `settings-shortcut-${theme}`);
      await page.getByRole("button", { name: "Change shortcut" }).click();
      await page.keyboard.press("Shift+K");
      await page.getByText("Include Ctrl, Alt or the Super key in the shortcut.").waitFor();
      await shot(page, `settings-shortcut-recording-${theme}`);
      await page.keyboard.press("Control+Shift+K");
      await page.getByLabel("Ctrl + Shift + K").waitFor();
      await page.getByRole("button", { name: "Change shortcut" }).and(page.locator(":focus")).waitFor();
      await openSection(page, "Help");
      await shot(page, `settings-help-${theme}`);
      await openSection(page, "About");
      await page.getByText("Tallowin 0.6.0. For people 18 and older.").waitFor();
      await shot(page, `settings-about-${theme}`);
      await openSection(page, "Updates");
      await page.getByText("Tallowin has not checked for updates yet.").waitFor();
      await shot(page, `settings-updates-${theme}`);
      await context.close();
    });
  }

  test("the theme buttons recolour the page at once and the choice survives a reload", async () => {
    const { context, page } = await signedIn("theo.theme@example.com", { desktop: false });
    const light = await background(page);
    await page.getByRole("button", { name: "Dark", exact: true }).click();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
    const dark = await background(page);
    assert.notEqual(dark, light);
    await page.reload();
    await page.getByRole("navigation", { name: "Main" }).waitFor({ timeout: 20_000 });
    assert.equal(await background(page), dark);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Light", exact: true }).click();
    assert.equal(await background(page), light);
    await openSection(page, "Startup");
    await page.getByText("These settings are only in the Tallowin desktop app.").waitFor();
    await context.close();
  });
});

describe("update banner", () => {
  for (const dark of [false, true]) {
    const theme = dark ? "dark" : "light";
    test(`a manual check offers the update, and installing shows its progress (${theme})`, async () => {
      const { context, page } = await signedIn(`ulla.update.${theme}@example.com`, { dark });
      await openSection(page, "Updates");
      await page.getByRole("button", { name: "Check for updates" }).click();
      await page.getByText("Tallowin 0.7.0 is available.").waitFor();
      const banner = page.getByRole("region", { name: "Update", exact: true });
      await banner.getByText("Update now to get the latest features and fixes. Tallowin will restart.").waitFor();
      await shot(page, `update-banner-${theme}`);
      await banner.getByRole("button", { name: "Update now" }).click();
      await banner.getByText("Downloading… 42%").waitFor();
      await page.getByText("Downloading Tallowin 0.7.0… 42%").waitFor();
      assert.equal(await banner.getByRole("progressbar").getAttribute("aria-valuenow"), "42");
      assert.equal(await banner.getByRole("button").count(), 0);
      await shot(page, `update-installing-${theme}`);
      await context.close();
    });
  }
});

describe("drawing on a real canvas", () => {
  let dev;
  before(async () => {
    dev = await createServer({
      root: fileURLToPath(new URL("..", import.meta.url)),
      logLevel: "silent",
      server: { host: "127.0.0.1", port: 0, strictPort: false, hmr: false },
    });
    await dev.listen();
  });
  after(() => dev?.close());

  test("badge images and the initials picture have the right sizes and colours", async () => {
    const page = await browser.newPage();
    await page.goto(dev.resolvedUrls.local[0]);
    const result = await page.evaluate(async () => {
      const { canvasPainter } = await import("/src/desktop/badge.ts");
      const { personPicture } = await import("/src/desktop/notify.ts");
      const at = (px, x, y) => px.slice((y * 32 + x) * 4, (y * 32 + x) * 4 + 4);
      const overlay = await canvasPainter.overlay(12);
      const tray = await canvasPainter.tray(3);
      const picture = await personPicture({ name: "Mia Lane", avatarUrl: "http://127.0.0.1:1/missing.png" });
      const image = new Image();
      image.src = `data:image/png;base64,${picture}`;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = canvas.height = 128;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(image, 0, 0);
      return {
        sizes: [overlay.length, tray.length],
        overlayCorner: at(overlay, 0, 0),
        overlayEdge: at(overlay, 16, 3),
        trayRing: at(tray, 22, 12),
        trayDisc: at(tray, 16, 22),
        trayLogo: at(tray, 8, 8),
        picture: [image.width, image.height, ...ctx.getImageData(4, 4, 1, 1).data],
      };
    });
    assert.deepEqual(result.sizes, [4096, 4096]);
    assert.deepEqual(result.overlayCorner, [0, 0, 0, 0]);
    assert.deepEqual(result.overlayEdge, [0xc4, 0x55, 0x2a, 255]);
    assert.deepEqual(result.trayRing, [255, 255, 255, 255]);
    assert.deepEqual(result.trayDisc, [0xd3, 0x2f, 0x2f, 255]);
    assert.equal(result.trayLogo[3], 255);
    assert.deepEqual(result.picture, [128, 128, 0xd1, 0x4a, 0x1d, 255]);
    await page.close();
  });
});
