// The real program under a virtual display: one window, the interface in it,
// commands through the real bridge, single instance, close hides.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { Desktop, Driver, faultyProgramPath, waitFor } from "./harness.mjs";

let desktop;
let driver;

before(async () => {
  desktop = await Desktop.start();
  driver = await Driver.start(desktop);
  await waitFor("the window", async () => (await desktop.viewableCount()) === 1);
});

after(async () => {
  await driver?.stop();
  await desktop?.stop();
});

test("one window titled Tallowin shows the embedded interface", async () => {
  assert.equal(await desktop.viewableCount(), 1);
  assert.equal(await driver.title(), "Tallowin");
  assert.equal(await driver.url(), "tallowin://app/index.html");
  // The window maps before the page's script has run; wait for it as a person would.
  await waitFor("the interface to render", () => driver.execute(`return document.getElementById("root").childElementCount > 0;`));
  const page = await driver.execute(`
    await document.fonts.ready;
    return {
      icon: document.querySelector("link[rel=icon]")?.getAttribute("href"),
      rendered: document.getElementById("root").childElementCount > 0,
      logo: (await fetch("/logo.png")).headers.get("content-type"),
    };`);
  assert.deepEqual(page, { icon: "/logo.png", rendered: true, logo: "image/png" });
});

test("the page calls commands through the real bridge", async () => {
  const idle = await driver.execute(`return await window.__TALLOWIN__.invoke("idle_seconds", {});`);
  assert.ok(Number.isInteger(idle) && idle >= 0, `idle_seconds gave ${JSON.stringify(idle)}`);

  const rejected = await driver.execute(`
    try { await window.__TALLOWIN__.invoke("IDLE_SECONDS", {}); return "resolved"; }
    catch (e) { return e; }`);
  assert.equal(rejected, 'Tallowin has no command named "IDLE_SECONDS".');

  const refused = await driver.execute(`
    try { await window.__TALLOWIN__.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }); }
    catch (e) { return e; }`);
  assert.equal(refused, "Tallowin opens only web and e-mail links.");

  // A raw body travels as bytes with its headers; this command wants JSON.
  const raw = await driver.execute(`
    try { await window.__TALLOWIN__.invokeRaw("idle_seconds", new Uint8Array([1, 2, 3]), { "x-id": "m1" }); }
    catch (e) { return e; }`);
  assert.equal(raw, "The command idle_seconds takes an object of arguments.");
});

test("page scripts cannot fake the core's events or channel messages", async () => {
  const heard = await driver.execute(`
    const heard = [];
    const bridge = window.__TALLOWIN__;
    bridge.listen("quit-requested", () => heard.push("quit"));
    bridge.listen("notification-clicked", (target) => heard.push(target));
    const channel = bridge.createChannel(() => heard.push("progress"));
    const keys = [undefined, "", "0".repeat(32), "KEY"];
    // Built-ins replaced by a page script see nothing of the hooks' state.
    const saved = [Map.prototype.get, Set.prototype[Symbol.iterator], Array.prototype[Symbol.iterator], window.atob];
    Map.prototype.get = function () { heard.push("map"); };
    Set.prototype[Symbol.iterator] = function () { heard.push("set"); return saved[1].call(this); };
    Array.prototype[Symbol.iterator] = function () { heard.push("array"); return saved[2].call(this); };
    window.atob = () => { heard.push("atob"); return ""; };
    for (let i = 0; i < keys.length; i++) {
      bridge.__emit(keys[i], "quit-requested", null);
      bridge.__emit(keys[i], "notification-clicked", "chat:forged");
      bridge.__channel(keys[i], channel.handle, "AAAA");
    }
    bridge.__emit("quit-requested", null);
    bridge.__channel(channel.handle, "AAAA");
    Map.prototype.get = saved[0];
    Set.prototype[Symbol.iterator] = saved[1];
    Array.prototype[Symbol.iterator] = saved[2];
    window.atob = saved[3];
    return heard;`);
  assert.deepEqual(heard, []);
});

test("start-up registers the saved shortcut and the launch-at-login entry", async () => {
  const shortcut = await driver.execute(`return await window.__TALLOWIN__.invoke("open_shortcut", {});`);
  assert.deepEqual(shortcut, { shortcut: "Ctrl+Alt+S", active: true });
  const entry = readFileSync(join(desktop.home, "config", "autostart", "tallowin.desktop"), "utf8");
  // The entry starts the very program that made it.
  assert.ok(entry.split("\n").includes(`Exec="${faultyProgramPath}" --autostart`), entry);
});

test("the view never leaves the interface's origin", async () => {
  await driver.execute(`location.href = "tallowin-ipc://localhost/idle_seconds"; return null;`);
  await driver.execute(`window.open("https://example.org/", "_blank"); return null;`);
  await driver.execute(`location.href = "file:///etc/hostname"; return null;`);
  assert.equal(await driver.url(), "tallowin://app/index.html");
  const missing = await driver.execute(`return (await fetch("/no-such-file.js").then((r) => r.status, () => "refused"));`);
  assert.notEqual(missing, 200);
});

test("closing hides the window and a second launch brings it back", async () => {
  await desktop.xwin("close", "Tallowin");
  await waitFor("the window to hide", async () => (await desktop.viewableCount()) === 0);
  // Still running: the page still answers.
  assert.equal(await driver.execute(`return 1 + 1;`), 2);

  const second = desktop.launch();
  assert.equal(await second.exited, 0);
  await waitFor("the window to come back", async () => (await desktop.viewableCount()) === 1);
  assert.equal((await desktop.windows()).filter((w) => w.viewable).length, 1);
  assert.equal(await desktop.xwin("focused"), "Tallowin");
});

test("the page's own close button hides the window too", async () => {
  await driver.execute(`await window.__TALLOWIN__.invoke("plugin:window|close", {}); return null;`);
  await waitFor("the window to hide", async () => (await desktop.viewableCount()) === 0);
  assert.equal(await driver.execute(`return await window.__TALLOWIN__.invoke("plugin:window|is_maximized", {});`), false);
  const second = desktop.launch();
  assert.equal(await second.exited, 0);
  await waitFor("the window to come back", async () => (await desktop.viewableCount()) === 1);
});

test("quit_app ends the program", async () => {
  // The program may end before the driver hears back from the page.
  await driver.execute(`window.__TALLOWIN__.invoke("quit_app", {}); return null;`).catch(() => {});
  await waitFor("the window to go", async () => (await desktop.windows()).length === 0);
  const again = desktop.launch(["--restart-hidden"]);
  // With the first program gone this one is the only instance and stays, hidden.
  const stillRunning = await Promise.race([again.exited.then(() => false), new Promise((r) => setTimeout(() => r(true), 1500))]);
  assert.ok(stillRunning, "a launch after quitting should start a new program");
  assert.equal(await desktop.viewableCount(), 0);
  again.kill();
  await again.exited;
});
