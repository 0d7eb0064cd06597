// The watchdog and the crash handling on the real program under a virtual
// display, with faults switched on in the test build.
import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { arch } from "node:os";
import { join } from "node:path";
import { Desktop, Driver, faultyProgramPath, sleep, waitFor } from "../../../core/tests/desktop/harness.mjs";

const read = (path) => (existsSync(path) ? readFileSync(path, "utf8") : "");

// Processes whose command line holds exactly these arguments after the program.
function processesWithArgs(args) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const argv = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0").slice(0, -1);
      if (argv.length === args.length + 1 && args.every((a, i) => argv[i + 1] === a)) found.push(Number(entry));
    } catch {}
  }
  return found;
}

async function withDesktop(body) {
  const desktop = await Desktop.start();
  try {
    return await body(desktop);
  } finally {
    await desktop.stop();
  }
}

// The watchdog judges only after its 60 s grace period, and a main thread
// silent for more than 45 s; each case takes about two minutes, so they run
// side by side.
test("a hung main thread makes the program replace itself", { timeout: 240_000 }, async () => {
  const restarts = async ({ hidden }) =>
    withDesktop(async (desktop) => {
      const args = hidden ? ["--restart-hidden"] : [];
      const program = desktop.launch(args, { program: faultyProgramPath, env: { TALLOWIN_TEST_FAULT: "hang-main" } });
      assert.equal(await program.exited, 3);
      const expected = [`--restart-after=${program.pid}`, ...(hidden ? ["--restart-hidden"] : [])];
      const successors = processesWithArgs(expected);
      assert.equal(successors.length, 1, `one new process with ${expected.join(" ")}`);
      // The successor is on its own: still running after its predecessor ended.
      await waitFor("the successor's window", async () => (await desktop.viewableCount()) === (hidden ? 0 : 1));
      for (const pid of successors) process.kill(pid, "SIGKILL");
      const log = read(join(desktop.logFolder, "watchdog.log"));
      assert.match(log, /^\[unix \d+\] Tallowin 0\.6\.0 restarted itself: the window stopped responding\n$/);
    });

  const cannotRestart = async () =>
    withDesktop(async (desktop) => {
      // A copy of the program that is deleted once it runs: nothing to start again.
      const copy = join(desktop.home, "tallowin-gone");
      copyFileSync(faultyProgramPath, copy);
      const program = desktop.launch([], { program: copy, env: { TALLOWIN_TEST_FAULT: "hang-main" } });
      await sleep(3000);
      rmSync(copy);
      const logPath = join(desktop.logFolder, "watchdog.log");
      await waitFor("the failure line", async () => read(logPath).includes("could not start"), 180_000);
      assert.equal(program.exitCode, null, "the program keeps running");
      const lines = read(logPath).trim().split("\n");
      assert.match(lines[0], /restarted itself: the window stopped responding$/);
      assert.match(lines[1], /restarted itself: could not start a new Tallowin; leaving this one running$/);
      program.kill("SIGKILL");
      await program.exited;
    });

  await Promise.all([restarts({ hidden: false }), restarts({ hidden: true }), cannotRestart()]);
});

test("a crash leaves its line and tells the user", { timeout: 60_000 }, () =>
  withDesktop(async (desktop) => {
    const alerts = join(desktop.home, "alerts.txt");
    const program = desktop.launch([], {
      program: faultyProgramPath,
      env: { TALLOWIN_TEST_FAULT: "crash-main", TALLOWIN_ALERT_RECORD: alerts },
    });
    assert.equal(await program.exited, "SIGSEGV");
    const log = read(join(desktop.logFolder, "crash.log"));
    assert.match(log, /^\[unix \d+\] Tallowin 0\.6\.0 crashed with error 0x0000000B in (.+)\n$/);
    assert.equal(log.match(/ in (.+)\n$/)[1], faultyProgramPath);
    const [caption, ...text] = read(alerts).split("\n");
    assert.equal(caption, "Tallowin closed unexpectedly");
    assert.match(
      text.join("\n"),
      /^Tallowin crashed in .+tallowin-faulty \(error 0x0000000B\)\.\n\nDetails are in .+crash\.log; please send that file to us\.\n--\n$/,
    );
  }),
);

// The allocator aborts while it holds its own lock: a crash handler that
// took that lock again (as fork() does) would hang for good, keeping the
// single-instance lock, so that no new launch could open a window.
test("a crash inside the allocator still ends the process and Tallowin opens again", { timeout: 60_000 }, () =>
  withDesktop(async (desktop) => {
    const alerts = join(desktop.home, "alerts.txt");
    const crashed = desktop.launch([], {
      program: faultyProgramPath,
      env: { TALLOWIN_TEST_FAULT: "corrupt-heap", TALLOWIN_ALERT_RECORD: alerts },
    });
    const ended = await Promise.race([crashed.exited, sleep(15_000).then(() => "still running")]);
    if (ended === "still running") crashed.kill("SIGKILL");
    assert.equal(ended, "SIGABRT");
    assert.match(read(join(desktop.logFolder, "crash.log")), /^\[unix \d+\] Tallowin 0\.6\.0 crashed with error 0x00000006 in .+\n$/);
    assert.ok(read(alerts).startsWith("Tallowin closed unexpectedly\n"));

    const again = desktop.launch();
    await waitFor("the new window", async () => (await desktop.viewableCount()) === 1);
    again.kill();
    await again.exited;
  }),
);

test("a fault on the watchdog or a worker thread leaves its line and the program runs on", { timeout: 60_000 }, async () => {
  const cases = [
    { fault: "watchdog-fault", line: /^\[unix \d+\] Tallowin 0\.6\.0 panicked on thread watchdog: .+: injected fault in the watchdog loop\n$/ },
    { fault: "worker-fault", line: /^\[unix \d+\] Tallowin 0\.6\.0 panicked on thread worker: .+: injected fault on a worker thread\n$/ },
  ];
  await Promise.all(
    cases.map(({ fault, line }) =>
      withDesktop(async (desktop) => {
        const program = desktop.launch([], { program: faultyProgramPath, env: { TALLOWIN_TEST_FAULT: fault } });
        const logPath = join(desktop.logFolder, "crash.log");
        await waitFor("the fault line", async () => read(logPath) !== "", 20_000);
        await waitFor("the window", async () => (await desktop.viewableCount()) === 1);
        await sleep(1000);
        assert.match(read(logPath), line);
        assert.equal(program.exitCode, null);
        program.kill();
        await program.exited;
      }),
    ),
  );
});

test("start-up warns about the network filter only when it is injected", { timeout: 60_000 }, () =>
  withDesktop(async (desktop) => {
    const alerts = join(desktop.home, "alerts.txt");
    const logPath = join(desktop.logFolder, "crash.log");
    const clean = desktop.launch([], { env: { TALLOWIN_ALERT_RECORD: alerts } });
    await waitFor("the window", async () => (await desktop.viewableCount()) === 1);
    await sleep(1000);
    clean.kill();
    await clean.exited;
    assert.equal(read(logPath), "");
    assert.equal(read(alerts), "");

    const filtered = desktop.launch([], { env: { TALLOWIN_ALERT_RECORD: alerts, LD_PRELOAD: "/opt/vpn/lib/ASPROXY64.so" } });
    await waitFor("the warning", async () => read(alerts).endsWith("--\n"));
    assert.match(
      read(logPath),
      /^\[unix \d+\] Tallowin 0\.6\.0 found Astrill's network filter library in the preload list \(\/etc\/ld\.so\.preload or LD_PRELOAD\); Tallowin will crash at its first network use\n$/,
    );
    assert.ok(read(alerts).startsWith("Tallowin will close on its own\nAstrill VPN (or another VPN"));
    await waitFor("the window", async () => (await desktop.viewableCount()) === 1);
    filtered.kill();
    await filtered.exited;
  }),
);

// An update feed on loopback whose download sends a little and then stalls.
async function stallingFeed() {
  const feed = { downloadAsked: false, sockets: new Set() };
  feed.server = createServer((request, response) => {
    if (request.url.endsWith("/latest.json")) {
      const target = `linux-${arch() === "x64" ? "x86_64" : arch()}`;
      const url = `http://127.0.0.1:${feed.server.address().port}/download/tallowin`;
      response.end(JSON.stringify({ version: "99.0.0", notes: "", pub_date: "2026-12-01T00:00:00Z", platforms: { [target]: { url, signature: "c2ln" } } }));
      return;
    }
    feed.downloadAsked = true;
    response.writeHead(200, { "content-length": String(64 * 1024 * 1024) });
    response.write(Buffer.alloc(1024));
  });
  feed.server.on("connection", (socket) => feed.sockets.add(socket));
  await new Promise((ok) => feed.server.listen(0, "127.0.0.1", ok));
  feed.url = `http://127.0.0.1:${feed.server.address().port}/brackwen/tallowin/releases/latest/download/latest.json`;
  feed.close = () => {
    for (const socket of feed.sockets) socket.destroy();
    feed.server.close();
  };
  return feed;
}

// The pids of running processes whose command line includes all of `words`
// and that run on `display`: other tests run the same program at the same
// time, each on a display of its own.
function processesWith(words, display) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const argv = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0");
      const env = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (words.every((w) => argv.includes(w)) && env.includes(`DISPLAY=${display}`)) found.push(Number(entry));
    } catch {}
  }
  return found;
}

// Worker tasks use the updater, the HTTP client and the command table: a
// quit must end them before any of those go away, and not wait for a
// download that may never finish.
test("quitting during a stalled update download ends the program at once", { timeout: 90_000 }, () =>
  withDesktop(async (desktop) => {
    const feed = await stallingFeed();
    const driver = await Driver.start(desktop, [], { program: faultyProgramPath, env: { TALLOWIN_TEST_UPDATE_FEED: feed.url } });
    try {
      await waitFor("the window", async () => (await desktop.viewableCount()) === 1);
      const found = await driver.execute(`return await window.__TALLOWIN__.invoke("plugin:updater|check", {});`);
      assert.equal(found?.version, "99.0.0", JSON.stringify(found));
      await driver.execute(`const channel = window.__TALLOWIN__.createChannel(() => {});
        window.__TALLOWIN__.invoke("plugin:updater|download_and_install", { onEvent: channel.handle }).catch(() => {});
        return null;`);
      await waitFor("the download to stall", async () => feed.downloadAsked);
      const [pid] = processesWith([faultyProgramPath, "--automation"], desktop.display);
      assert.ok(pid, "the program's process");
      const quitAt = Date.now();
      await driver.execute(`window.__TALLOWIN__.invoke("quit_app", {}); return null;`).catch(() => {});
      await waitFor("the program to end", async () => !existsSync(`/proc/${pid}`) || readFileSync(`/proc/${pid}/stat`, "utf8").split(" ")[2] === "Z", 10_000);
      assert.ok(Date.now() - quitAt < 2000, `ended ${Date.now() - quitAt} ms after quitting`);
    } finally {
      await driver.stop();
      feed.close();
    }
  }),
);
