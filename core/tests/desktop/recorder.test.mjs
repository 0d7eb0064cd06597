// The recorder in the real program (WebKitGTK under Xvfb, driven through
// WebKitWebDriver) with a private sound server: a null sink "speakers" whose
// sound the core captures, and a microphone "mic". The session bus is a
// private one without a screen-sharing portal, so the screen picker can only
// come back empty, which is what the web view reports when the person closes
// it. Screenshots go to <build>/screenshots/recorder/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync, mkdirSync, openSync, readSync, closeSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { buildInterface, latestCode, removeDir, startBackend, tempDir } from "../../../ui/e2e/harness.mjs";
import { DesktopBus } from "./desktop_bus.mjs";
import { Desktop, Driver, sleep, waitFor } from "./harness.mjs";
import { lookAt, screenshotFolder } from "./walk.mjs";

const run = promisify(execFile);
const shots = screenshotFolder("recorder");
const SOUND_ONLY = "Recording sound only. Tallowin keeps recording while you use other pages.";
let work,
  backend,
  sound,
  desktop,
  bus,
  driver,
  videos,
  mounted = false;

/** A private PulseAudio server with the speakers and a microphone; `env` names it to clients. */
async function startSoundServer(folder, baseEnv) {
  mkdirSync(join(folder, "run"), { recursive: true });
  const socket = join(folder, "native");
  const env = { ...baseEnv, PULSE_RUNTIME_PATH: join(folder, "run") };
  const server = spawn(
    "pulseaudio",
    [
      "-n",
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--use-pid-file=no",
      "--disable-shm=yes",
      "-L",
      `module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
      "-L",
      "module-null-sink sink_name=speakers rate=48000 channels=2",
      "-L",
      "module-null-sink sink_name=voice rate=48000 channels=1",
      "-L",
      "module-remap-source source_name=mic master=voice.monitor",
    ],
    { env, stdio: "ignore" },
  );
  const clientEnv = { PULSE_SERVER: `unix:${socket}` };
  const pactl = async (...args) => (await run("pactl", args, { env: { ...env, ...clientEnv } })).stdout;
  await waitFor(
    "the sound server",
    async () =>
      existsSync(socket) &&
      (await pactl("info").then(
        () => true,
        () => false,
      )),
    20000,
  );
  await pactl("set-default-sink", "speakers");
  await pactl("set-default-source", "mic");
  return {
    env: clientEnv,
    /** Names of the sources that programs (not the server's own modules) record from right now. */
    async recordedSources() {
      const rows = async (what) =>
        (await pactl("list", "short", what))
          .trim()
          .split("\n")
          .filter(Boolean)
          .map((l) => l.split("\t"));
      const names = new Map((await rows("sources")).map(([index, name]) => [index, name]));
      return (await rows("source-outputs")).filter(([, , , driver]) => driver === "protocol-native.c").map(([, source]) => names.get(source));
    },
    stop: () => server.kill(),
  };
}

const texts = (css) => driver.execute(`return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent);`);
/** Clicks the element `selector` named `name`, finding it again if the page redrew it meanwhile. */
async function clickOn(selector, name) {
  await waitFor(`a click on ${selector} ${name ?? ""}`, async () => {
    try {
      await driver.clickElement(await driver.findNamed(selector, name));
      return true;
    } catch (error) {
      if (String(error.message).includes("stale element")) return false;
      throw error;
    }
  });
}
const button = (name) => clickOn("button", name);

/** Signs in as Ann (the stand-in's demo user) and opens Capture. */
async function openCapture() {
  await driver.type("input[type=email]", "ann@example.com");
  await driver.click("form button[type=submit]");
  await driver.find("input[autocomplete=one-time-code]");
  const code = await waitFor("a sign-in code", () => latestCode(backend, "ann@example.com").catch(() => null), 20000);
  await driver.type("input[autocomplete=one-time-code]", code);
  await driver.click("form button[type=submit]");
  await driver.find("nav[aria-label=Main]", 40000);
  // A click while the shell is still settling after sign-in can be lost; a person clicks again.
  await waitFor(
    "the Capture screen",
    async () => {
      await clickOn(".navbar__item", "Capture");
      return driver.findNamed("h1", "Record", 3000).then(
        () => true,
        () => false,
      );
    },
    40000,
  );
}

/** Opens the rail's section `label`. */
async function openSection(label) {
  const item = await waitFor(`the section ${label}`, () =>
    driver.execute(
      `return [...document.querySelectorAll(".side-menu__item")].find((b) => b.querySelector(".side-menu__label").textContent === arguments[0]) ?? null;`,
      [label],
    ),
  );
  await driver.clickElement(item);
}

/** Turns the source switches to `wanted` ({ screen, microphone, speaker }). */
async function choose(wanted) {
  for (const [thing, on] of Object.entries(wanted)) {
    const current = await driver.execute(
      `return document.querySelector(${JSON.stringify(`[role=switch][aria-label="Record ${thing}"]`)}).getAttribute("aria-checked");`,
    );
    if ((current === "true") !== on) await clickOn("[role=switch]", `Record ${thing}`);
  }
}

/** The first bytes of a file. */
function head(path, length = 12) {
  const fd = openSync(path, "r");
  const bytes = Buffer.alloc(length);
  readSync(fd, bytes, 0, length, 0);
  closeSync(fd);
  return bytes;
}

before(
  async () => {
    work = tempDir("recorder-desktop");
    backend = await startBackend(work);
    buildInterface(join(work, "dist"), backend);
    desktop = await Desktop.start();
    sound = await startSoundServer(join(work, "sound"), desktop.env);
    desktop.env = { ...desktop.env, ...sound.env };
    bus = await DesktopBus.start(desktop);
    videos = join(desktop.home, "Videos");
    driver = await Driver.start(desktop, [], { env: { TALLOWIN_TEST_UI_DIST: join(work, "dist") } });
    await waitFor("the window", async () => (await desktop.viewableCount()) === 1);

    await openCapture();
  },
  { timeout: 300_000 },
);

after(async () => {
  await driver?.stop();
  await bus?.stop();
  if (mounted) await run("umount", [videos]).catch(() => null);
  sound?.stop();
  await desktop?.stop();
  await backend?.stop();
  if (work) removeDir(work);
});

test("a microphone-only recording is written piece by piece into Videos/Tallowin and can be deleted", { timeout: 120_000 }, async () => {
  await choose({ screen: false, microphone: false, speaker: false });
  const start = await driver.findNamed(".screen__header button", "Turn on something to record");
  assert.equal(await driver.execute("return arguments[0].disabled;", [start]), true);
  await driver.findNamed(".capture-status", "Turn on at least one of screen, microphone or speaker.");
  await choose({ screen: false, microphone: true, speaker: false });
  await lookAt(driver, shots, "record-idle");
  await button("Start recording");
  await driver.findNamed("[role=status]", SOUND_ONLY, 30000);
  assert.deepEqual(await sound.recordedSources(), ["mic"]);
  await sleep(1500);
  await button("Pause");
  await waitFor("the paused header", async () => (await texts(".capture-live"))[0]?.startsWith("Paused "));
  await lookAt(driver, shots, "record-paused");
  await button("Resume");
  await sleep(2000);
  await button("Stop and save");

  const saved = await driver.findNamed(".capture-saved p", undefined, 30000).then(() => texts(".capture-saved p"));
  const [, name] = saved[0].match(/^Saved (Recording \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.(?:m4a|webm)) \(\d+ KB\)\.$/) ?? [];
  assert.ok(name, `saved line: ${saved[0]}`);
  const folder = join(videos, "Tallowin");
  assert.ok((await texts(".capture-hint p"))[1].includes(`, in ${folder}.`));
  const file = join(folder, name);
  assert.ok(statSync(file).size > 1000, "the pieces were written");
  if (name.endsWith(".m4a")) assert.equal(head(file).subarray(4, 8).toString(), "ftyp");
  else assert.deepEqual([...head(file, 4)], [0x1a, 0x45, 0xdf, 0xa3]);
  assert.deepEqual(await sound.recordedSources(), [], "nothing listens once the recording is saved");
  await lookAt(driver, shots, "record-saved");

  await openSection("Recordings");
  await driver.findNamed(".recordings__name", name);
  assert.deepEqual(await texts(".side-menu__hint"), ["Screen, microphone and speaker", "1 recording"]);
  await clickOn("button", `Delete ${name}`);
  await driver.findNamed("[role=alertdialog] h2", "Delete this recording?");
  await lookAt(driver, shots, "recordings-delete");
  await clickOn("[role=alertdialog] button", "Delete");
  await driver.findNamed(".empty-state p", "No recordings yet. Start one from Record.");
  assert.deepEqual(readdirSync(folder), []);
  await openSection("Record");
  await driver.findNamed("h1", "Record");
});

test("the speakers are captured by the core while a recording runs, and released when it ends", { timeout: 120_000 }, async () => {
  await choose({ screen: false, microphone: true, speaker: true });
  await button("Start recording");
  await driver.findNamed("[role=status]", SOUND_ONLY, 30000);
  assert.deepEqual((await sound.recordedSources()).sort(), ["mic", "speakers.monitor"]);
  assert.deepEqual(await texts(".navbar__live"), [""], "the navigation shows the live marker");
  await sleep(2500);
  await button("Stop and save");
  await driver.findNamed(".capture-saved p", undefined, 30000);
  assert.deepEqual(await texts("[role=alert]"), []);
  await waitFor("the speaker capture to end", async () => (await sound.recordedSources()).length === 0, 10000);
});

test("refusing the screen picker does not start, and leaves the speaker capture stopped", { timeout: 60_000 }, async () => {
  await choose({ screen: true, microphone: false, speaker: true });
  await button("Start recording");
  await driver.findNamed("[role=alert]", "No screen was chosen, so the recording did not start.", 30000);
  await driver.findNamed("button", "Start recording");
  assert.deepEqual(await sound.recordedSources(), []);
  await lookAt(driver, shots, "record-refused");
});

test("a full disk stops the recording and says which file holds what was recorded", { timeout: 120_000 }, async (t) => {
  try {
    mkdirSync(videos, { recursive: true });
    await run("mount", ["-t", "tmpfs", "-o", "size=48k", "tmpfs", videos]);
    mounted = true;
  } catch (error) {
    t.skip(`cannot mount a small file system here: ${error.message}`);
    return;
  }
  await choose({ screen: false, microphone: true, speaker: false });
  await button("Start recording");
  const alert = await waitFor("the write failure", async () => (await texts("[role=alert]"))[0], 60000);
  const [, name] =
    alert.match(
      /^Could not save the recording: No space left on device\. Is the disk full\? What was recorded before that is in (Recording .*\.m4a|Recording .*\.webm)\.$/,
    ) ?? [];
  assert.ok(name, `error line: ${alert}`);
  await driver.findNamed("button", "Start recording");
  assert.ok(statSync(join(videos, "Tallowin", name)).size > 0, "what was recorded before the failure is kept");
  assert.deepEqual(await sound.recordedSources(), []);
  await lookAt(driver, shots, "record-disk-full");
});

// The web view's own fake devices stand in for the screen picker and the
// microphone, in a program of its own. Whether the web view can encode the
// screen depends on its GStreamer (WebKitGTK needs 1.24 for video); either
// way the shared screen is previewed, and the outcome is a playable file or
// a plain sentence, never an empty file reported as saved.
test("a fake screen is previewed while it is recorded, and the result is a video or a plain refusal", { timeout: 180_000 }, async (t) => {
  const first = { desktop, driver };
  desktop = await Desktop.start();
  try {
    driver = await Driver.start(desktop, [], { env: { TALLOWIN_TEST_UI_DIST: join(work, "dist"), TALLOWIN_TEST_FAKE_CAPTURE: "1" } });
    await waitFor("the window", async () => (await desktop.viewableCount()) === 1);
    await openCapture();
    await choose({ screen: true, microphone: true, speaker: false });
    await button("Start recording");
    await driver.findNamed("video", "What is being recorded", 30000);
    assert.equal(await driver.execute(`return document.querySelector("video").srcObject.getVideoTracks()[0].label;`), "Mock screen device 1");
    await lookAt(driver, shots, "record-screen");
    await sleep(2500);
    await button("Stop and save");
    const outcome = await waitFor("the recording's end", async () => (await texts(".capture-saved p"))[0] ?? (await texts("[role=alert]"))[0], 30000);
    t.diagnostic(`the web view's outcome: ${outcome}`);
    const folder = join(desktop.home, "Videos", "Tallowin");
    const saved = outcome.match(/^Saved (Recording .*\.mp4) \(\d+ KB\)\.$/);
    if (saved) assert.equal(head(join(folder, saved[1])).subarray(4, 8).toString(), "ftyp");
    else {
      assert.equal(outcome, "Nothing was recorded, so no file was kept.");
      assert.deepEqual(readdirSync(folder), []);
    }
  } finally {
    await driver?.stop();
    await desktop.stop();
    ({ desktop, driver } = first);
  }
});
