// The recorder in a plain browser (headless Chromium with its fake screen,
// system sound and microphone): it records screen and sound, downloads the
// file when stopped, and a share ended from outside saves without an error.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { statSync } from "node:fs";
import { join } from "node:path";
import { buildInterface, latestCode, launchBrowser, removeDir, serveStatic, startBackend, tempDir } from "./harness.mjs";

let work, backend, site, browser, page;

before(
  async () => {
    work = tempDir("e2e-recorder");
    backend = await startBackend(work);
    buildInterface(join(work, "dist"), backend);
    site = await serveStatic(join(work, "dist"));
    // The fake picker shares a screen with sound; the fake microphone plays a tone.
    browser = await launchBrowser({ args: ["--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream"] });
    const context = await browser.newContext({ viewport: { width: 1200, height: 780 }, acceptDownloads: true });
    page = await context.newPage();
    await page.goto(site.url);
    await page.getByLabel("Email").fill("ann@example.com");
    await page.getByRole("button", { name: "Send code" }).click();
    await page.getByLabel("6-digit code").waitFor();
    await page.getByLabel("6-digit code").fill(await latestCode(backend, "ann@example.com"));
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("button", { name: "Capture" }).click();
  },
  { timeout: 240_000 },
);

after(async () => {
  await browser?.close();
  await site?.close();
  await backend?.stop();
  if (work) removeDir(work);
});

/** Stops with `how` and returns the downloaded file's name and size. */
async function download(how) {
  const [file] = await Promise.all([page.waitForEvent("download", { timeout: 30_000 }), how()]);
  const path = join(work, file.suggestedFilename());
  await file.saveAs(path);
  return { name: file.suggestedFilename(), size: statSync(path).size };
}

test("the screen, its sound and the microphone are recorded and downloaded when stopped", { timeout: 90_000 }, async () => {
  await page.getByRole("button", { name: "Start recording" }).click();
  await page.getByLabel("What is being recorded").waitFor();
  await page
    .getByText(/^Recording \d\d:\d\d$/)
    .first()
    .waitFor();
  await page.waitForTimeout(2500);
  const { name, size } = await download(() => page.getByRole("button", { name: "Stop and save" }).click());
  assert.match(name, /^Recording \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.(mp4|webm)$/);
  assert.ok(size > 10_000, `a few seconds of video, not ${size} bytes`);
  await page.getByText(`Saved ${name} (`).waitFor();
  assert.equal(await page.getByRole("alert").count(), 0);
  assert.equal(await page.getByRole("button", { name: "Show in folder" }).count(), 0, "the browser has no folder to show");
});

test("ending the share from outside saves the recording without an error", { timeout: 90_000 }, async () => {
  await page.getByRole("button", { name: "Start recording" }).click();
  await page.getByLabel("What is being recorded").waitFor();
  await page.waitForTimeout(1500);
  // What the browser's own "Stop sharing" does to the track.
  const { size } = await download(() =>
    page.getByLabel("What is being recorded").evaluate((video) => {
      video.srcObject.getVideoTracks()[0].dispatchEvent(new Event("ended"));
    }),
  );
  assert.ok(size > 0);
  await page.getByRole("button", { name: "Start recording" }).waitFor();
  assert.equal(await page.getByRole("alert").count(), 0);
});

test("the browser asks for a screen to record the speakers, and lists no recordings", async () => {
  await page.getByRole("switch", { name: "Record screen" }).click();
  await page.getByRole("button", { name: "Start recording" }).click();
  await page.getByRole("alert").filter({ hasText: "In the browser, the speakers can only be recorded along with a screen." }).waitFor();
  await page.getByRole("switch", { name: "Record screen" }).click();
  await page.getByRole("button", { name: /^Recordings/ }).click();
  await page.getByText("Saved recordings are listed in the Tallowin desktop app. In the browser, they go to your downloads.").waitFor();
});
