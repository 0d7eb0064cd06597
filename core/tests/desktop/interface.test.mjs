// The interface in the real program, walked as a new user walks it: the
// program runs an interface built for a fresh backend stand-in, under its
// Content-Security-Policy, and is driven by pointer and keyboard through
// WebKitWebDriver. Every screen is looked at in light and dark at the
// smallest window (navigation expanded) and at 2560×1440; the screenshots
// stay in <build>/screens.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Desktop, Driver, buildFolder, waitFor } from "./harness.mjs";
import { buildInterface, latestCode, removeDir, serviceRest, startBackend, tempDir } from "../../../ui/e2e/harness.mjs";

const ESCAPE = "\uE00C";
const ENTER = "\uE007";
const BACKSPACE = "\uE003";
const screens = join(buildFolder, "screens");

let work;
let backend;
let desktop;
let driver;

before(
  async () => {
    work = tempDir("interface");
    backend = await startBackend(work);
    buildInterface(join(work, "dist"), backend);
    desktop = await Desktop.start({ screen: "2600x1500" });
    desktop.env = { ...desktop.env, TALLOWIN_TEST_UI_DIST: join(work, "dist") };
    driver = await Driver.start(desktop);
    await waitFor("the window", async () => (await desktop.viewableCount()) === 1);
    rmSync(screens, { recursive: true, force: true });
    mkdirSync(screens, { recursive: true });
  },
  { timeout: 300_000 },
);

after(async () => {
  await driver?.stop();
  await desktop?.stop();
  await backend?.stop();
  if (work) removeDir(work);
});

// The page as drawn once the last change has been painted.
async function shot(name) {
  await driver.execute("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
  writeFileSync(join(screens, `${name}.png`), await driver.screenshot());
}
const run = (script, args) => driver.execute(script, args);
const text = (selector) => run(`return document.querySelector(arguments[0])?.textContent ?? null;`, [selector]);

async function clickOn(selector, name) {
  await driver.clickElement(await driver.findNamed(selector, name));
}

async function heading(name) {
  try {
    await driver.findNamed("h1", name);
  } catch (error) {
    await shot(`failed-heading-${name}`);
    throw error;
  }
}

async function nav(name) {
  await clickOn(".navbar__item", name);
}

async function section(name) {
  await clickOn(".side-menu__label", name);
}

// What is wrong with the layout on screen now: an element whose box enters
// its card's padding or leaves the card, text that runs past its box, a
// button or title that wraps.
async function layoutFaults() {
  return run(`
    const faults = [];
    const describe = (e) => e.tagName.toLowerCase() + (e.className && typeof e.className === "string" ? "." + e.className.trim().split(/\\s+/).join(".") : "") +
      (e.textContent ? " " + JSON.stringify(e.textContent.trim().slice(0, 30)) : "");
    const lines = (e) => {
      const tops = [];
      const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!node.textContent.trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const r of range.getClientRects()) if (r.width > 0) tops.push(r.top);
      }
      tops.sort((a, b) => a - b);
      return tops.filter((t, i) => i === 0 || t - tops[i - 1] > 4).length;
    };
    for (const card of document.querySelectorAll(".card, .settings-group, .settings-prose, .person, .toast, .dialog, .conn__card, .offline__banner")) {
      const outer = card.getBoundingClientRect();
      if (outer.width === 0) continue;
      // Text keeps the card's padding: nothing may enter it.
      const c = getComputedStyle(card);
      const px = (v) => parseFloat(v) || 0;
      const box = {
        left: outer.left + px(c.borderLeftWidth) + px(c.paddingLeft), right: outer.right - px(c.borderRightWidth) - px(c.paddingRight),
        top: outer.top + px(c.borderTopWidth) + px(c.paddingTop), bottom: outer.bottom - px(c.borderBottomWidth) - px(c.paddingBottom),
      };
      for (const e of card.querySelectorAll("*")) {
        const r = e.getBoundingClientRect();
        if (r.width === 0 || r.height === 0 || e.closest(".menu")) continue;
        if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5)
          faults.push(describe(e) + " leaves the inside of " + describe(card));
        const style = getComputedStyle(e);
        if (style.display !== "inline" && style.overflowX === "visible" && e.scrollWidth > e.clientWidth + 1 && e.children.length === 0)
          faults.push(describe(e) + " runs past its box");
      }
    }
    for (const body of document.querySelectorAll(".screen__body, .rail")) {
      if (body.scrollWidth > body.clientWidth + 1) faults.push(describe(body).slice(0, 40) + " scrolls sideways");
    }
    for (const e of document.querySelectorAll(".btn, .tab, .screen__header h1, .side-menu__label, .shell--expanded .navbar__label, .conn__button")) {
      if (e.getBoundingClientRect().width > 0 && lines(e) > 1) faults.push(describe(e) + " wraps");
    }
    return faults;`);
}

// Every destination of the main shell, reached by pointer as a person would.
const DESTINATIONS = [
  [
    "chats",
    async () => {
      await nav("Chats");
      await clickOn("[role=tab]", "Online chats");
      await driver.findNamed("ul[aria-label=Conversations] .chat-row");
    },
  ],
  [
    "local-chats",
    async () => {
      await clickOn("[role=tab]", "Local chats");
      await heading("Broadcast");
    },
  ],
  [
    "rooms",
    async () => {
      await nav("Rooms");
      await heading("Rooms");
    },
  ],
  [
    "people",
    async () => {
      await nav("People");
      await heading("People");
      await driver.findNamed(".person");
    },
  ],
  [
    "leaddesk",
    async () => {
      await nav("LeadDesk");
      await heading("Tasks");
    },
  ],
  [
    "tracker",
    async () => {
      await nav("Tracker");
      await heading("Time Tracker");
    },
  ],
  [
    "vault",
    async () => {
      await nav("Vault");
      await heading("Vault");
    },
  ],
  [
    "capture",
    async () => {
      await nav("Capture");
      await section("Record");
      await heading("Record");
    },
  ],
  [
    "capture-recordings",
    async () => {
      await section("Recordings");
      await heading("Recordings");
    },
  ],
  ...["Appearance", "Startup", "Shortcut", "Updates", "Help", "About", "Safety"].map((name) => [
    `settings-${name.toLowerCase()}`,
    async () => {
      await nav("Settings");
      await section(name);
      await heading(name);
    },
  ]),
  [
    "profile",
    async () => {
      await nav("Your profile");
      await section("Edit profile");
      await heading("Personal Profile");
    },
  ],
  [
    "profile-edit",
    async () => {
      await clickOn(".btn", "Edit profile");
      await driver.findNamed(".btn", "Save");
    },
  ],
  [
    "profile-contacts",
    async () => {
      await clickOn(".btn", "Cancel");
      await section("Contacts");
      await heading("Contacts");
    },
  ],
];

async function walkEveryScreen(label) {
  const faults = [];
  for (const [name, reach] of DESTINATIONS) {
    await reach();
    faults.push(...(await layoutFaults()).map((fault) => `${name}: ${fault}`));
    await shot(`${label}-${name}`);
  }
  return faults;
}

async function chooseTheme(name) {
  await nav("Settings");
  await section("Appearance");
  await clickOn(".theme-choice__option", name);
  await waitFor(`the ${name} theme`, async () => (await run(`return document.documentElement.getAttribute("data-theme") ?? "light";`)) === name.toLowerCase());
}

test("the page runs under its policy: no inline or foreign script, no eval, connections only to its backend", async () => {
  await driver.findNamed("h2", "Sign in");
  const outcome = await run(
    `
    window.__ran = [];
    const inline = document.createElement("script");
    inline.textContent = "window.__ran.push('inline')";
    document.head.append(inline);
    const holder = document.createElement("div");
    holder.innerHTML = '<img src="data:," onerror="window.__ran.push(\\'handler\\')">';
    document.body.append(holder);
    const foreign = document.createElement("script");
    foreign.src = arguments[0] + "/auth/v1/health";
    document.head.append(foreign);
    await new Promise((r) => setTimeout(r, 500));
    holder.remove();
    let evaluated = "yes";
    try { eval("1"); } catch { evaluated = "refused"; }
    const backend = await fetch(arguments[0] + "/auth/v1/health", { headers: { apikey: arguments[1] } }).then((r) => r.status, () => "refused");
    const elsewhere = await fetch("http://127.0.0.1:9/").then((r) => r.status, () => "refused");
    return { ran: window.__ran, evaluated, backend, elsewhere };`,
    [backend.url.replace(/\/$/, ""), backend.anonKey],
  );
  assert.deepEqual(outcome, { ran: [], evaluated: "refused", backend: 200, elsewhere: "refused" });
});

test("signing in by pointer and keyboard: the code field has the focus, a wrong code is said plainly, the panel stays put", async () => {
  await clickOn("input[type=email]");
  await driver.pressKeys("ann@example.com");
  await clickOn(".btn", "Send code");
  await driver.findNamed("h2", "Enter your code");
  const formTop = () => run(`return document.querySelector(".signin__form").getBoundingClientRect().top;`);
  const top = await formTop();
  // Typed straight after the click, without clicking the field.
  await driver.pressKeys(`000000${ENTER}`);
  await driver.findNamed(".form-error", "Could not sign you in: that code is wrong or has expired. Check it, or send a new code.");
  assert.equal(await formTop(), top);
  const resend = await run(`return [...document.querySelectorAll(".link-button")].map((b) => [b.textContent, b.disabled]);`);
  assert.match(resend[0][0], /^Send a new code in \d+ s$/);
  assert.equal(resend[0][1], true);
  await shot("signin-wrong-code");

  await driver.pressKeys(BACKSPACE.repeat(6) + (await latestCode(backend, "ann@example.com")));
  assert.equal(await run(`return document.activeElement.getAttribute("autocomplete");`), "one-time-code");
  await driver.pressKeys(ENTER);
  await driver.findNamed(".navbar__item", "Chats");
});

test("every screen at 880×640 with the navigation expanded and at 2560×1440, light and dark", { timeout: 600_000 }, async () => {
  await driver.setWindowSize(880, 640);
  await nav("Expand menu");
  const faults = [];
  for (const theme of ["Light", "Dark"]) {
    await chooseTheme(theme);
    faults.push(...(await walkEveryScreen(`${theme.toLowerCase()}-880x640`)));
  }
  await driver.setWindowSize(2560, 1440);
  for (const theme of ["Dark", "Light"]) {
    await chooseTheme(theme);
    faults.push(...(await walkEveryScreen(`${theme.toLowerCase()}-2560x1440`)));
  }
  assert.deepEqual(faults, []);
  await driver.setWindowSize(1120, 760);
});

test("profile and People: live updates through the realtime worker, one count of chats, menus that close, a rename People shows at once, roles as the team has them", async () => {
  await nav("Your profile");
  await heading("Personal Profile");
  // A change made at the backend arrives over realtime (its worker and socket allowed by the policy).
  const userId = await run(`return JSON.parse(localStorage.getItem("tallowin.offline-identity")).session.userId;`);
  await serviceRest(backend, "PATCH", `profiles?id=eq.${userId}`, { status: "Changed at the backend" });
  await driver.findNamed(".profile__headline p", "Changed at the backend");

  const chatsCounted = Number(
    await run(
      `return [...document.querySelectorAll(".profile__counters div")].find((d) => d.textContent.endsWith("Chats")).querySelector("strong").textContent;`,
    ),
  );
  await nav("Chats");
  await clickOn("[role=tab]", "Online chats");
  await driver.findNamed(".chat-row__title");
  const chatsListed = await run(`return [...document.querySelectorAll(".chat-row__title")].map((e) => e.textContent);`);
  assert.deepEqual(chatsListed, ["Team"]);
  assert.equal(chatsCounted, chatsListed.length);

  // The profile menu closes on Escape, a click outside and a change of section.
  await nav("Your profile");
  const menuOpen = () => run(`return document.querySelector("[role=menu]") !== null;`);
  await clickOn("button", "Profile menu");
  assert.equal(await menuOpen(), true);
  await driver.pressKeys(ESCAPE);
  assert.equal(await menuOpen(), false);
  assert.equal(await run(`return document.activeElement.getAttribute("aria-label");`), "Profile menu");
  await clickOn("button", "Profile menu");
  await clickOn("h1");
  assert.equal(await menuOpen(), false);
  await clickOn("button", "Profile menu");
  await section("Contacts");
  assert.equal(await menuOpen(), false);

  // An admin is not a role: the choice offers the team's roles only.
  await section("Edit profile");
  await clickOn(".btn", "Edit profile");
  const roles = await run(`return [...document.querySelector("select[aria-label=Role]").options].map((o) => o.textContent);`);
  assert.deepEqual(roles, ["No role", "AI trainer", "Reviewer", "Engineer", "Designer", "Operations"]);
  const name = await driver.findNamed("input[aria-label=Name]");
  await driver.clickElement(name);
  await run(`arguments[0].select();`, [name]);
  await driver.pressKeys("Ann Renamed");
  await clickOn(".btn", "Save");
  await driver.findNamed(".btn", "Edit profile");

  await nav("People");
  await driver.findNamed(".person h3", "Ann Renamed" + "You");
  const ann = await run(`
    const card = [...document.querySelectorAll(".person")].find((c) => c.querySelector("h3").textContent.startsWith("Ann Renamed"));
    return { section: card.closest(".people-section").getAttribute("aria-label"), badges: [...card.querySelectorAll(".badge")].map((b) => b.textContent) };`);
  assert.deepEqual(ann, { section: "Operations", badges: ["Admin"] });
  // Cards side by side keep their lines level, badges or not.
  const misaligned = await run(`
    const rows = new Map();
    for (const card of document.querySelectorAll(".person")) {
      const top = Math.round(card.getBoundingClientRect().top);
      const details = Math.round(card.querySelector(".person__details").getBoundingClientRect().top);
      rows.set(top, [...(rows.get(top) ?? []), details]);
    }
    return [...rows.values()].filter((tops) => new Set(tops).size > 1);`);
  assert.deepEqual(misaligned, []);
});

test("title bar and navigation: a clicked connection card stays, tips sit beside their icons", async () => {
  const indicator = await driver.findNamed(".conn__button");
  await driver.hover(indicator);
  await driver.findNamed(".conn__card");
  await driver.clickElement(indicator);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await run(`return document.querySelector(".conn__card") !== null;`), true);
  await clickOn(".rail");
  await waitFor("the card to close", async () => await run(`return document.querySelector(".conn__card") === null;`));

  await nav("Collapse menu");
  await driver.hover(await driver.findNamed(".navbar__item", "Chats"));
  const overlap = await waitFor("the tip", async () =>
    run(`
    const slot = document.querySelector(".navbar__slot");
    const tip = slot.querySelector(".navbar__tip");
    if (getComputedStyle(tip).opacity !== "1") return null;
    const a = tip.getBoundingClientRect();
    const next = slot.nextElementSibling.getBoundingClientRect();
    return { covers: a.left < next.right && a.right > next.left && a.top < next.bottom && a.bottom > next.top };`),
  );
  assert.deepEqual(overlap, { covers: false });
  await shot("navigation-tip");
});

test("Settings › Updates says plainly that this build has no update feed", async () => {
  await nav("Settings");
  await section("Updates");
  await heading("Updates");
  const check = await run(`return document.querySelector(".settings-buttons .btn");`);
  if (check) await driver.clickElement(check);
  await driver.findNamed(".settings-status", "This build of Tallowin has no update feed, so it does not look for updates.");
  assert.equal(await run(`return document.querySelectorAll("[role=alert]").length;`), 0);
});

test("signing out, and offline mode that does not claim a connection", async () => {
  await nav("Your profile");
  await clickOn(".btn", "Sign out");
  await driver.findNamed("h2", "Sign in");
  await clickOn(".accounts__name", "Ann Renamed");
  await driver.findNamed(".offline__banner");
  assert.match(await text(".offline__banner p"), /^Offline mode\./);
  assert.equal(await text(".conn__label"), "Offline mode");
  await shot("offline-chosen");
  await clickOn(".offline__banner .btn", "Sign in");
  await driver.findNamed("h2", "Sign in");
});
