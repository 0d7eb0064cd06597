// Starts what the end-to-end tests need: a fresh backend stand-in, the
// interface built against it, a static server for the build, and headless
// Chromium. Everything listens on 127.0.0.1 only.
import { spawn, spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { existsSync, mkdtempSync, readFileSync, rmSync, chmodSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const UI = resolve(fileURLToPath(new URL("..", import.meta.url)));
const ROOT = resolve(UI, "..");

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".woff2": "font/woff2", ".svg": "image/svg+xml" };

// Timed on the monotonic clock, which a jump of the wall clock does not move.
export async function waitFor(what, ms, check) {
  const end = performance.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * A fresh stand-in; `team` seeds the larger demo team too. `restart()` stops
 * it as a hosted project restarts (the gateway and its database, open
 * connections dropped) and starts it again on the same port and data folder,
 * resolving once it answers; accounts, sessions and data are kept.
 */
export async function startBackend(work, { team = false } = {}) {
  const main = join(ROOT, "backend", "dist", "src", "main.js");
  if (!existsSync(main)) {
    const built = spawnSync("npx", ["tsc", "-p", "tsconfig.json"], { cwd: join(ROOT, "backend"), stdio: "inherit" });
    if (built.status !== 0) throw new Error("could not build the backend stand-in");
  }
  const ready = join(work, "ready.json");
  const args = [
    main,
    "serve",
    "--data",
    join(work, "data"),
    "--fast",
    "--migrations",
    join(ROOT, "supabase", "migrations"),
    "--seed",
    ...(team ? ["--seed-team"] : []),
  ];
  let log = "";
  let child = null;
  const launch = async (ports) => {
    rmSync(ready, { force: true });
    child = spawn("node", [...args, ...ports, "--ready-file", ready], { stdio: ["ignore", "pipe", "pipe"] });
    const current = child;
    current.stdout.on("data", (d) => (log += d));
    current.stderr.on("data", (d) => (log += d));
    return waitFor("the stand-in", 120_000, () => {
      if (current.exitCode !== null) throw new Error(`stand-in exited:\n${log}`);
      return existsSync(ready) ? JSON.parse(readFileSync(ready, "utf8")) : null;
    });
  };
  const stop = async () => {
    const current = child;
    if (!current || current.exitCode !== null) return;
    current.kill("SIGTERM");
    await waitFor("the stand-in to stop", 20_000, () => current.exitCode !== null).catch(() => current.kill("SIGKILL"));
  };
  const info = await launch(["--port", "0"]);
  return {
    ...info,
    log: () => log,
    stop,
    async restart() {
      await stop();
      await launch(["--port", String(new URL(info.url).port), "--db-port", String(info.dbPort)]);
      await waitFor("the restarted stand-in to answer", 30_000, () =>
        fetch(`${info.url}/health`).then(
          (r) => r.ok,
          () => false,
        ),
      );
    },
  };
}

export function buildInterface(outDir, backend) {
  // Test files build into folders of their own, side by side; Vite's lock on
  // the project would refuse every build but the first.
  const r = spawnSync("npx", ["vite", "build", "--outDir", outDir, "--emptyOutDir", "--bypass-lock"], {
    cwd: UI,
    env: { ...process.env, TALLOWIN_BACKEND_URL: backend.url, TALLOWIN_BACKEND_KEY: backend.anonKey },
    encoding: "utf8",
  });
  if (r.status !== 0) throw new Error(`interface build failed:\n${r.stdout}\n${r.stderr}`);
}

export async function serveStatic(dir) {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname));
    const file = join(dir, path === "/" ? "index.html" : path);
    if (!file.startsWith(dir)) return void res.writeHead(403).end();
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

/** Headless Chromium; Playwright gives each launch a fresh temporary profile folder. `args` adds switches. */
export async function launchBrowser({ args = [] } = {}) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...args,
    ],
  });
}

export function tempDir(name) {
  const dir = mkdtempSync(join(tmpdir(), `tallowin-${name}-`));
  chmodSync(dir, 0o755);
  return dir;
}

export const removeDir = (dir) => rmSync(dir, { recursive: true, force: true });

/** The latest sign-in code sent to `email`, read from the stand-in's outbox. */
export async function latestCode(backend, email) {
  const r = await fetch(`${backend.url}/auth/v1/outbox?email=${encodeURIComponent(email)}`, {
    headers: { apikey: backend.serviceKey, authorization: `Bearer ${backend.serviceKey}` },
  });
  if (!r.ok) throw new Error(`outbox: ${r.status}`);
  const entries = await r.json();
  return entries[entries.length - 1].code;
}

/** A REST call with the service key (bypasses row security). */
export async function serviceRest(backend, method, path, body) {
  const r = await fetch(`${backend.url}/rest/v1/${path}`, {
    method,
    headers: { apikey: backend.serviceKey, authorization: `Bearer ${backend.serviceKey}`, "content-type": "application/json", prefer: "return=representation" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await r.text();
  if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

/**
 * Everything one test file needs: a fresh stand-in, the interface built
 * against it and served, and a browser. `stop` tears it all down.
 */
export async function startStack(name, { team = false } = {}) {
  const work = tempDir(name);
  const stack = { work, backend: null, site: null, browser: null };
  stack.stop = async () => {
    await stack.browser?.close();
    await stack.site?.close();
    await stack.backend?.stop();
    removeDir(work);
  };
  try {
    stack.backend = await startBackend(work, { team });
    buildInterface(join(work, "dist"), stack.backend);
    stack.site = await serveStatic(join(work, "dist"));
    stack.browser = await launchBrowser();
  } catch (err) {
    await stack.stop();
    throw err;
  }
  return stack;
}
