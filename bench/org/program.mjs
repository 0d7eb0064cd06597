// The real program (WebKitGTK under Xvfb) on a stand-in seeded like a real
// organisation (bench/org/seed.sql): from signing in to the chat list
// painted, for a trainer in 30 conversations and a lead in 962; the 4,000-
// member room's thread from the click to its newest page painted; the lead
// desk from the click to its sections loaded, for a lead and an admin; and
// People counting everyone. Each figure stands beside its goal and beside
// what the backend itself took for the read behind it (its own answer time,
// measured in the same run straight at the database as the signed-in user).
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
import { join, dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { performance } from "node:perf_hooks";
import { buildInterface, latestCode, removeDir, startBackend, tempDir } from "../../ui/e2e/harness.mjs";
import { Desktop, Driver, sleep, waitFor } from "../../core/tests/desktop/harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const require = createRequire(join(root, "backend/package.json"));
const pg = require("pg");
const RUNS = Number(process.env.ORG_BENCH_RUNS ?? 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const line = (what, value, goal, backendMs) =>
  console.log(
    `${what.padEnd(52)} ${value.toFixed(0).padStart(6)} ms   goal ${String(goal).padStart(5)} ms   ${value <= goal ? "within" : "OVER  "}   backend's own read ${backendMs.toFixed(1)} ms`,
  );

const work = tempDir("org-program");
let backend, desktop, driver, db;

/** The median time of `sql` as `email`, with row security, in milliseconds. */
async function backendTime(email, sql) {
  const [{ id }] = (await db.query(`select id from auth.users where email = $1`, [email])).rows;
  const times = [];
  for (let i = 0; i < 5; i++) {
    await db.query("begin");
    await db.query(`select set_config('request.jwt.claims', $1, true)`, [JSON.stringify({ sub: id, role: "authenticated" })]);
    await db.query("set local role authenticated");
    const started = performance.now();
    await db.query(sql);
    times.push(performance.now() - started);
    await db.query("rollback");
  }
  return median(times);
}

/** Runs `start` in the page (with `mark` set just before) and answers the ms until `done` holds in a painted frame. */
async function timeInPage(start, done) {
  await driver.execute(`
    window.__bench = null;
    const t0 = performance.now();
    (${start})();
    const check = () => ((${done})() ? requestAnimationFrame(() => (window.__bench = performance.now() - t0)) : requestAnimationFrame(check));
    requestAnimationFrame(check);
    return null;`);
  return waitFor("the page to finish", () => driver.execute("return window.__bench;"), 120_000);
}

const codeFor = (email) => waitFor(`a code for ${email}`, () => latestCode(backend, email).catch(() => null), 20000);

async function signIn(email) {
  await driver.execute(`localStorage.clear(); location.reload(); return null;`);
  await driver.find("input[type=email]", 60000);
  await driver.type("input[type=email]", email);
  await driver.click("form button[type=submit]");
  await driver.find("input[autocomplete=one-time-code]");
  await driver.type("input[autocomplete=one-time-code]", await codeFor(email));
  // From the press of "Sign in" to the chat list painted.
  return timeInPage(
    `() => document.querySelector("form button[type=submit]").click()`,
    `() => document.querySelectorAll("ul[aria-label=Conversations] li").length > 0 && performance.getEntriesByName("chat-list-painted").length > 0`,
  );
}

/** Signs out by forgetting the stored session; the next sign-in reloads the page. */
const signOut = () => driver.execute(`localStorage.clear(); return null;`);

try {
  backend = await startBackend(work);
  const secrets = JSON.parse(readFileSync(join(backend.dataDir, "secrets.json"), "utf8"));
  db = new pg.Client({ host: "127.0.0.1", port: backend.dbPort, user: "postgres", password: secrets.superuserPassword, database: "postgres" });
  await db.connect();
  await db.query(readFileSync(join(here, "seed.sql"), "utf8"));
  await db.query("vacuum analyze");
  buildInterface(join(work, "dist"), backend);
  desktop = await Desktop.start({ screen: "1600x1000" });
  driver = await Driver.start(desktop, [], { env: { TALLOWIN_TEST_UI_DIST: join(work, "dist") } });
  await waitFor("the window", async () => (await desktop.viewableCount()) === 1);
  await driver.setWindowSize(1440, 900);

  const results = [];
  for (const [who, email] of [
    ["trainer in 30 conversations", "trainer@org.example"],
    ["lead in 962 conversations", "lead@org.example"],
  ]) {
    const times = [];
    for (let i = 0; i < RUNS; i++) {
      times.push(await signIn(email));
      await signOut();
    }
    const own = await backendTime(email, `select * from public.chat_list(null, 500)`);
    results.push([`chat list, sign-in to painted (${who})`, median(times), 500, own]);
  }

  // The 4,000-member room, from the lead's Rooms rail.
  await signIn("lead@org.example");
  const openRoom = `() => {
    document.querySelector("nav[aria-label=Main] button[aria-label^=Rooms]").click();
    setTimeout(function open() {
      const row = [...document.querySelectorAll("ul[aria-label=Rooms] button")].find((b) => b.textContent.includes("General"));
      row ? (performance.clearMarks("chat-thread-painted"), row.click()) : setTimeout(open, 5);
    }, 0);
  }`;
  const roomTimes = [];
  for (let i = 0; i < RUNS; i++) {
    await driver.execute(`document.querySelector("nav[aria-label=Main] button[aria-label^=People]").click(); return null;`);
    await sleep(300);
    roomTimes.push(
      await timeInPage(
        openRoom,
        `() => performance.getEntriesByName("chat-thread-painted").length > 0 && document.querySelectorAll(".message__body").length > 0`,
      ),
    );
  }
  const general = (await db.query(`select id from public.conversations where slug = 'general'`)).rows[0].id;
  results.push([
    "4,000-member room's thread, click to painted",
    median(roomTimes),
    300,
    await backendTime("lead@org.example", `select * from public.thread_messages('${general}')`),
  ]);

  // People: everyone counted.
  const people = await timeInPage(
    `() => document.querySelector("nav[aria-label=Main] button[aria-label^=People]").click()`,
    `() => [...document.querySelectorAll("nav[aria-label=Roles] .side-menu__hint")].some((h) => /^[0-9,]+ people$/.test(h.textContent))`,
  );
  const everyone = await driver.execute(`return document.querySelector("nav[aria-label=Roles] .side-menu__hint").textContent;`);
  const profiles = Number((await db.query(`select count(*) from public.profiles`)).rows[0].count);

  // The lead desk, for a lead and for an admin.
  const desk = async () => {
    await driver.execute(`document.querySelector("nav[aria-label=Main] button[aria-label^=People]").click(); return null;`);
    await sleep(300);
    return timeInPage(
      `() => document.querySelector("nav[aria-label=Main] button[aria-label^=LeadDesk]").click()`,
      // Loaded, and its task cards painted (or the empty text).
      `() => { const hints = [...document.querySelectorAll("nav[aria-label='LeadDesk sections'] .side-menu__hint")];
               return hints.length > 0 && hints.every((h) => h.textContent !== "Loading…")
                 && document.querySelectorAll(".tasks__cards .task-card__title, .tasks .empty-state").length > 0; }`,
    );
  };
  const deskRead = `select id from public.leaddesk_tasks where status in ('todo', 'doing') or updated_at > now() - interval '30 days' order by created_at, id limit 1000`;
  for (const [who, email] of [
    ["lead", "lead@org.example"],
    ["admin", "admin@org.example"],
  ]) {
    if (who === "admin") {
      await signOut();
      await signIn(email);
    }
    // The first opening reads everything; later ones find the desk's data kept.
    const first = await desk();
    results.push([`lead desk, first click to its tasks painted (${who})`, first, 1000, await backendTime(email, deskRead)]);
  }

  console.log("\nThe program at organisation size (5,000 people, 20,000 conversations, 5,000,000 messages)");
  for (const r of results) line(...r);
  console.log(
    `${"People, click to everyone counted".padEnd(52)} ${people.toFixed(0).padStart(6)} ms   counts "${everyone}" of ${profiles} profiles: ${everyone === `${profiles} people` ? "all" : "NOT ALL"}`,
  );
} finally {
  await driver?.stop();
  await desktop?.stop();
  await db?.end().catch(() => {});
  await backend?.stop();
  removeDir(work);
}
