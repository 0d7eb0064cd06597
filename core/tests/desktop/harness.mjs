// Runs the real program the way a person meets it: under a virtual X display,
// driven through WebKitWebDriver, looked at with the xwin tool.
import { spawn, execFile } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const build = resolve(process.env.TALLOWIN_BUILD ?? "build");
export const buildFolder = build;
export const programPath = join(build, "app/tallowin");
// The test build: the same program, but WebDriver can drive it (the program
// users run refuses --automation), tests can switch faults on
// (TALLOWIN_TEST_FAULT) and give it an interface built elsewhere
// (TALLOWIN_TEST_UI_DIST).
export const faultyProgramPath = join(build, "app/tallowin-faulty");
const xwinPath = join(build, "core/tests/xwin");

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function freePort() {
  return new Promise((ok) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => ok(port));
    });
  });
}

// Generous by default: several web engines may be starting at once on a busy
// machine. Timed on the monotonic clock, which a jump of the wall clock (a
// virtual machine catching up) does not move.
export async function waitFor(what, check, limitMs = 40000) {
  const deadline = performance.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (performance.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// A virtual display and a private set of user folders, so the program under
// test meets no other instance and leaves nothing behind.
export class Desktop {
  // `screen` is the virtual screen's size, "<width>x<height>".
  static async start({ screen = "1280x800" } = {}) {
    const desktop = new Desktop();
    desktop.home = mkdtempSync(join(tmpdir(), "tallowin-desktop-"));
    // Xvfb picks a free display itself and names it on descriptor 3, so
    // desktops started at the same moment never share one. Without -noreset
    // the server resets whenever its last client leaves (each xwin call), and
    // a program connecting during the reset finds no display.
    const args = ["-displayfd", "3", "-noreset", "-screen", "0", `${screen}x24`, "-nolisten", "tcp"];
    desktop.xvfb = spawn("Xvfb", args, {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    desktop.display = await new Promise((resolve, reject) => {
      let text = "";
      desktop.xvfb.stdio[3].on("data", (chunk) => {
        text += chunk;
        if (text.includes("\n")) resolve(`:${text.trim()}`);
      });
      desktop.xvfb.on("exit", () => reject(new Error("Xvfb did not start")));
    });
    desktop.env = {
      ...process.env,
      DISPLAY: desktop.display,
      HOME: desktop.home,
      XDG_RUNTIME_DIR: desktop.home,
      XDG_CONFIG_HOME: join(desktop.home, "config"),
      XDG_DATA_HOME: join(desktop.home, "data"),
      XDG_CACHE_HOME: join(desktop.home, "cache"),
      NO_AT_BRIDGE: "1",
      // Local chat starts with every sign-in; its discovery stays on the loopback.
      TALLOWIN_LOCAL_CHAT_INTERFACES: process.env.TALLOWIN_LOCAL_CHAT_INTERFACES || "lo",
    };
    await waitFor("the virtual display", async () => {
      try {
        await desktop.xwin("find", "none");
        return true;
      } catch {
        return false;
      }
    });
    return desktop;
  }

  async xwin(...args) {
    const { stdout } = await run(xwinPath, args, { env: this.env });
    return stdout.trim();
  }

  // Top-level windows titled `title`, with whether each is viewable.
  async windows(title = "Tallowin") {
    const out = await this.xwin("find", title);
    return out ? out.split("\n").map((line) => ({ id: line.split(" ")[0], viewable: line.endsWith("viewable") })) : [];
  }

  async viewableCount(title = "Tallowin") {
    return (await this.windows(title)).filter((w) => w.viewable).length;
  }

  // Starts the program directly. `exited` resolves with its exit code, or
  // the name of the signal that ended it.
  launch(args = [], { program = programPath, env = {} } = {}) {
    const child = spawn(program, args, { env: { ...this.env, ...env }, stdio: ["ignore", "ignore", "ignore"] });
    child.exited = new Promise((ok) => child.on("exit", (code, signal) => ok(code ?? signal)));
    return child;
  }

  // The program's log folder in this desktop's private user folders.
  get logFolder() {
    return join(this.home, "data", "com.brackwen.tallowin", "logs");
  }

  async stop() {
    this.xvfb.kill();
    // The web engine's helper processes may still be writing their caches
    // for a moment after the program ends.
    try {
      rmSync(this.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch {
      // a leftover temporary folder is not worth failing a test for
    }
  }
}

// A WebDriver session on the program itself.
export class Driver {
  static async start(desktop, args = [], { program = faultyProgramPath, env = {} } = {}) {
    const driver = new Driver();
    driver.port = await freePort();
    driver.process = spawn("WebKitWebDriver", [`--port=${driver.port}`, "--host=127.0.0.1"], {
      env: { ...desktop.env, ...env },
      stdio: "ignore",
    });
    driver.base = `http://127.0.0.1:${driver.port}`;
    await waitFor("WebKitWebDriver", async () => {
      try {
        return (await fetch(`${driver.base}/status`)).ok;
      } catch {
        return false;
      }
    });
    const session = await driver.request("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: program, args: ["--automation", ...args] },
        },
      },
    });
    driver.session = session.sessionId;
    return driver;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(reply.value)}`);
    return reply.value;
  }

  // Runs `script` (the body of an async function) in the page and returns its value.
  async execute(script, args = []) {
    return this.request("POST", `/session/${this.session}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
               (async () => { ${script} })().then(done, (e) => done({ thrown: String(e) }));`,
      args,
    });
  }

  async title() {
    return this.request("GET", `/session/${this.session}/title`);
  }

  // The first element matching the CSS `selector` whose accessible name (its
  // aria-label, else its text) is `name`, once one shows; a WebDriver
  // element reference. Without a name, the first match.
  async findNamed(selector, name, limitMs = 20000) {
    return waitFor(
      `${selector}${name === undefined ? "" : ` named ${JSON.stringify(name)}`}`,
      async () => {
        // An element the page replaces while it is being handed over is stale; look again.
        const found = await this.execute(
          `const [selector, name] = arguments;
           const nameOf = (e) => (e.getAttribute("aria-label") ?? e.textContent ?? "").trim();
           return [...document.querySelectorAll(selector)].find((e) => name === null || nameOf(e) === name) ?? null;`,
          [selector, name ?? null],
        ).catch((error) => {
          if (/stale element/i.test(String(error?.message))) return null;
          throw error;
        });
        return found && !found.thrown ? found : null;
      },
      limitMs,
    );
  }

  // A click as a person makes it on an element reference: the pointer moves
  // to the element's middle and presses.
  async clickElement(element) {
    await this.request("POST", `/session/${this.session}/element/${Object.values(element)[0]}/click`, {});
  }

  // Moves the pointer over the element's middle.
  async hover(element) {
    await this.request("POST", `/session/${this.session}/actions`, {
      actions: [
        { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", origin: element, x: 0, y: 0, duration: 0 }] },
      ],
    });
  }

  // Types `text` into whatever has the focus, key by key.
  async pressKeys(text) {
    const keys = [...text].flatMap((value) => [
      { type: "keyDown", value },
      { type: "keyUp", value },
    ]);
    await this.request("POST", `/session/${this.session}/actions`, { actions: [{ type: "key", id: "keyboard", actions: keys }] });
  }

  async setWindowSize(width, height) {
    await this.request("POST", `/session/${this.session}/window/rect`, { width, height });
    await waitFor(`a ${width}×${height} page`, async () => {
      const [w, h] = await this.execute("return [innerWidth, innerHeight];");
      return w === width && h === height;
    });
  }

  async url() {
    return this.request("GET", `/session/${this.session}/url`);
  }

  /** The first element matching the CSS selector, waiting until there is one. */
  async find(css, limitMs = 20000) {
    return waitFor(
      `an element ${css}`,
      async () => {
        try {
          const found = await this.request("POST", `/session/${this.session}/element`, { using: "css selector", value: css });
          return Object.values(found)[0];
        } catch {
          return null;
        }
      },
      limitMs,
    );
  }

  async click(css) {
    await this.onFresh(css, (element) => this.request("POST", `/session/${this.session}/element/${element}/click`, {}));
  }

  /** Types `text` into the element as keystrokes ("\uE007" is Enter). */
  async type(css, text) {
    await this.onFresh(css, (element) => this.request("POST", `/session/${this.session}/element/${element}/value`, { text }));
  }

  // Acts on the element `css` finds; when the page replaced it between the
  // finding and the act (a re-render), finds it again, as a person would.
  async onFresh(css, act) {
    for (let attempt = 1; ; attempt++) {
      try {
        return await act(await this.find(css));
      } catch (error) {
        if (attempt >= 3 || !/stale element/i.test(String(error?.message))) throw error;
      }
    }
  }

  /** The window's picture as PNG bytes. */
  async screenshot() {
    return Buffer.from(await this.request("GET", `/session/${this.session}/screenshot`), "base64");
  }

  async stop() {
    try {
      await this.request("DELETE", `/session/${this.session}`);
    } catch {
      // the program may already have ended
    }
    this.process.kill();
  }
}
