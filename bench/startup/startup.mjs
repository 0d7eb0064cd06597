// Cold start to first paint, and the memory of the whole process tree once the
// page is idle: Tallowin beside the web engine's own MiniBrowser showing the
// same built interface, measured in the same run under one virtual display.
//
// First paint is when the interface's background colour first shows on the
// screen. Memory is the proportional set size (PSS) of the program and every
// process under it (the web engine's web and network processes).
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, existsSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { descendants, processMemory } from "../process_tree.mjs";

const build = resolve(process.env.TALLOWIN_BUILD ?? "build");
const dist = resolve("ui/dist");
const runs = Number(process.env.BENCH_RUNS ?? 5);
const idleMs = 3000;
const background = "f5f4f0"; // the interface's light background
const miniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".woff2": "font/woff2" };
function serveDist() {
  return new Promise((ok) => {
    const server = createServer((req, res) => {
      const path = join(dist, new URL(req.url, "http://x").pathname.replace(/^\/$/, "/index.html"));
      if (!path.startsWith(dist) || !existsSync(path)) return res.writeHead(404).end();
      res.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
      res.end(readFileSync(path));
    }).listen(0, "127.0.0.1", () => ok(server));
  });
}

function treePssKiB(pid) {
  return descendants(pid).reduce((total, p) => total + (processMemory(p)?.pss ?? 0), 0);
}

async function measure(display, command, args) {
  const home = mkdtempSync(join(tmpdir(), "tallowin-bench-"));
  const env = {
    ...process.env,
    DISPLAY: display,
    HOME: home,
    XDG_RUNTIME_DIR: home,
    NO_AT_BRIDGE: "1",
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
  };
  const watcher = spawn(join(build, "core/tests/xwin"), ["wait-color", background, "30000"], { env, stdio: "ignore" });
  await sleep(200); // let the watcher connect before the clock starts
  const start = performance.now();
  const program = spawn(command, args, { env, stdio: "ignore" });
  const found = await new Promise((ok) => watcher.on("exit", (code) => ok(code === 0)));
  const paintMs = performance.now() - start;
  await sleep(idleMs);
  const pssKiB = treePssKiB(program.pid);
  for (const p of descendants(program.pid).reverse())
    try {
      process.kill(p, "SIGKILL");
    } catch {}
  await new Promise((ok) => (program.exitCode !== null ? ok() : program.on("exit", ok)));
  await sleep(300);
  rmSync(home, { recursive: true, force: true });
  if (!found) throw new Error(`${command} never painted the interface`);
  return { paintMs, pssKiB };
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted.at(-1) };
};

const display = `:${900 + Math.floor(Math.random() * 90)}`;
const xvfb = spawn("Xvfb", [display, "-noreset", "-screen", "0", "1280x800x24", "-nolisten", "tcp"], { stdio: "ignore" });
await sleep(1000);
const server = await serveDist();
const url = `http://127.0.0.1:${server.address().port}/index.html`;

const subjects = {
  Tallowin: [join(build, "app/tallowin"), []],
  MiniBrowser: [miniBrowser, [url]],
};
const results = { Tallowin: [], MiniBrowser: [] };
try {
  for (let i = 0; i < runs; i++) {
    for (const [name, [command, args]] of Object.entries(subjects)) {
      results[name].push(await measure(display, command, args));
    }
  }
} finally {
  server.close();
  xvfb.kill();
}

const row = (label, unit, pick) => {
  const ours = stats(results.Tallowin.map(pick));
  const floor = stats(results.MiniBrowser.map(pick));
  const fmt = (s) => `${s.median.toFixed(0)} ${unit} (min ${s.min.toFixed(0)}, max ${s.max.toFixed(0)})`;
  console.log(`${label.padEnd(30)} Tallowin ${fmt(ours)}   MiniBrowser ${fmt(floor)}   ratio ${(ours.median / floor.median).toFixed(2)} (goal <= 1.25)`);
};
console.log(`startup benchmark, ${runs} runs each, medians`);
row("cold start to first paint", "ms", (r) => r.paintMs);
row("idle memory, whole tree (PSS)", "MiB", (r) => r.pssKiB / 1024);
