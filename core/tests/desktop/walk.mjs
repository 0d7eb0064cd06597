// What the screen tests do again and again: start the stand-in, the program
// and a browser for colleagues; read texts, click a button by its words, wait
// for words to show, sign in, and take the screenshots of a screen at two
// sizes in both themes.
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { buildInterface, latestCode, launchBrowser, removeDir, serveStatic, startBackend, tempDir } from "../../../ui/e2e/harness.mjs";
import { DesktopBus } from "./desktop_bus.mjs";
import { Desktop, Driver, sleep, waitFor } from "./harness.mjs";

/** The folder a test's screenshots go to: <build>/screenshots/<name>. */
export function screenshotFolder(name) {
  const folder = join(resolve(process.env.TALLOWIN_BUILD ?? "build"), "screenshots", name);
  mkdirSync(folder, { recursive: true });
  return folder;
}

/** The text of every element matching `css`, read in the page. */
export const texts = (driver, css) => driver.execute(`return [...document.querySelectorAll(${JSON.stringify(css)})].map((e) => e.textContent);`);

/** Clicks the first button inside `within` whose text or accessible label holds `text`. */
export const clickButton = (driver, text, within = "body") =>
  driver.execute(`const b = [...document.querySelectorAll(${JSON.stringify(`${within} button`)})]
    .find((b) => b.textContent.includes(${JSON.stringify(text)}) || (b.getAttribute("aria-label") ?? "").includes(${JSON.stringify(text)}));
    b.click(); return null;`);

/**
 * Clicks the team chat conversation titled `title`, scrolling the rail down
 * until its row is rendered, as a person would.
 */
export const openConversation = (driver, title) =>
  waitFor(
    `the row of ${title}`,
    () =>
      driver.execute(`
      const row = [...document.querySelectorAll("ul[aria-label=Conversations] button")].find((b) => b.textContent.includes(${JSON.stringify(title)}));
      if (row) return row.click(), true;
      const rail = document.querySelector(".rail");
      rail.scrollTop = rail.scrollHeight;
      return null;`),
    20000,
  );

/**
 * Makes the window the smallest size and waits until the conversation log
 * shows its newest message whole, as it did before; the window ends large.
 */
export async function newestStaysInView(driver) {
  await driver.setWindowSize(880, 640);
  await waitFor(
    "the newest message in view at the smallest size",
    () =>
      driver.execute(`
      const log = document.querySelector("[role=log][aria-label=Conversation]");
      const newest = [...log.querySelectorAll("[data-message-id]")].at(-1).getBoundingClientRect();
      const view = log.getBoundingClientRect();
      return newest.top >= view.top && newest.bottom <= view.bottom + 1;`),
    5000,
  );
  await driver.setWindowSize(1280, 800);
}

/** Waits until an element matching `css` holds `text`. */
export const shows = (driver, css, text, limitMs = 15000) =>
  waitFor(`"${text}" in ${css}`, async () => (await texts(driver, css)).some((t) => t.includes(text)), limitMs);

/** The sign-in code the stand-in sent to `email`, once it has sent one other than `before`. */
export const codeFor = (backend, email, before = null) =>
  waitFor(
    `a code for ${email}`,
    async () => {
      const code = await latestCode(backend, email).catch(() => null);
      return code !== before ? code : null;
    },
    20000,
  );

/** Signs the program in with a code, as a person types it. */
export async function signInProgram(driver, backend, email) {
  await driver.type("input[type=email]", email);
  await driver.click("form button[type=submit]");
  await driver.find("input[autocomplete=one-time-code], input[inputmode=numeric]");
  await driver.type("input[autocomplete=one-time-code], input[inputmode=numeric]", await codeFor(backend, email));
  await driver.click("form button[type=submit]");
  await driver.find("nav[aria-label=Main]", 40000);
}

/** A colleague in headless Chromium, signed in to the interface served at `site`. */
export async function signInBrowser(browser, site, backend, email) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 780 } });
  const page = await context.newPage();
  await page.goto(site.url);
  // The same person may have signed in elsewhere already: this sign-in takes the code sent for it.
  const before = await latestCode(backend, email).catch(() => null);
  await page.getByLabel("Email").fill(email);
  await page.getByRole("button", { name: "Send code" }).click();
  await page.getByLabel("6-digit code").fill(await codeFor(backend, email, before));
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("navigation", { name: "Main" }).waitFor({ timeout: 40000 });
  return page;
}

/**
 * Screenshots of the window at the smallest size and a large one, light and
 * dark, into `folder` as <name>-<size>-<theme>.png; the window ends large.
 */
export async function lookAt(driver, folder, name) {
  for (const [size, width, height] of [
    ["small", 880, 640],
    ["large", 1280, 800],
  ]) {
    await driver.request("POST", `/session/${driver.session}/window/rect`, { width, height }).catch(() => null);
    for (const theme of ["light", "dark"]) {
      await driver.execute(`document.documentElement.dataset.theme = ${JSON.stringify(theme)}; return null;`);
      await sleep(700);
      writeFileSync(join(folder, `${name}-${size}-${theme}.png`), await driver.screenshot());
    }
  }
  await driver.execute(`delete document.documentElement.dataset.theme; return null;`);
}

/**
 * Everything a screen test needs: a fresh stand-in (`team` seeds the larger
 * team; `seed(backend)` adds rows before the interface is built), the
 * interface built against it, the test build of the program on a private
 * display (with the fake tray and notification services when `bus`), and,
 * when `browser`, the interface served to headless Chromium for colleagues;
 * `env` adds to the program's environment. `stop` ends it all, whatever started.
 */
export async function startScreenStack(name, { team = false, bus = false, browser = false, seed = async () => {}, env = {} } = {}) {
  const stack = { work: tempDir(name) };
  stack.stop = async () => {
    await stack.browser?.close();
    await stack.site?.close();
    await stack.driver?.stop();
    await stack.bus?.stop();
    await stack.desktop?.stop();
    await stack.backend?.stop();
    removeDir(stack.work);
  };
  stack.backend = await startBackend(stack.work, { team });
  await seed(stack.backend);
  const dist = join(stack.work, "dist");
  buildInterface(dist, stack.backend);
  stack.desktop = await Desktop.start();
  if (bus) stack.bus = await DesktopBus.start(stack.desktop);
  stack.driver = await Driver.start(stack.desktop, [], { env: { ...env, TALLOWIN_TEST_UI_DIST: dist } });
  await waitFor("the window", async () => (await stack.desktop.viewableCount()) === 1);
  if (browser) {
    stack.site = await serveStatic(dist);
    stack.browser = await launchBrowser();
  }
  return stack;
}
