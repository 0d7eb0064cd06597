// The work timer in the real program (WebKitGTK under Xvfb, driven through
// WebKitWebDriver) against the backend stand-in with the demo team: a
// trainer who never opted in sees tracking off, turns it on and gets
// segments that timer_daily sums; sign-out closes the live segment; a lead
// is always tracked and cannot switch it off. The recorder's idle reading
// comes from the core's idle_seconds. Screenshots go to
// <build>/screenshots/timer/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { buildInterface, removeDir, serviceRest, startBackend, tempDir } from "../../../ui/e2e/harness.mjs";
import { Desktop, Driver, sleep, waitFor } from "./harness.mjs";
import { clickButton, codeFor, lookAt, screenshotFolder, signInProgram, texts } from "./walk.mjs";

const shots = screenshotFolder("timer");
const SWITCH = "button[role=switch][aria-label='Time Tracker']";
const H = 3_600_000;
let work, backend, desktop, driver;

async function signOut() {
  await clickButton(driver, "Your profile", "nav[aria-label=Main]");
  await driver.find(".rail__foot button");
  await clickButton(driver, "Sign out", ".rail__foot");
  await driver.find("input[type=email]", 20000);
}

async function openTracker() {
  await clickButton(driver, "Tracker", "nav[aria-label=Main]");
  await driver.find(SWITCH);
}

/** The switch as the page shows it: checked, disabled, its title and the state text beside it. */
const switchState = () =>
  driver.execute(`const s = document.querySelector(${JSON.stringify(SWITCH)});
  return { checked: s.getAttribute("aria-checked"), disabled: s.disabled,
    title: s.closest(".tracker-switch").getAttribute("title"), text: s.closest(".tracker-switch").textContent };`);

/** The id of the demo user called `name`. */
const userId = async (name) => (await serviceRest(backend, "GET", `profiles?select=id&display_name=eq.${encodeURIComponent(name)}`))[0]?.id;

const segmentsOf = (id) => serviceRest(backend, "GET", `timer_segments?select=id,status,started_at,ended_at&user_id=eq.${id}&order=started_at`);

/** An access token of `email`'s own, from a sign-in of this test beside the program's. */
async function tokenOf(email) {
  const headers = { apikey: backend.anonKey, "content-type": "application/json" };
  const asked = await fetch(`${backend.url}/auth/v1/otp`, { method: "POST", headers, body: JSON.stringify({ email }) });
  assert.ok(asked.ok, `code for ${email}: ${asked.status}`);
  await sleep(200);
  const verified = await fetch(`${backend.url}/auth/v1/verify`, {
    method: "POST",
    headers,
    body: JSON.stringify({ type: "email", email, token: await codeFor(backend, email) }),
  }).then((r) => r.json());
  return verified.access_token;
}

before(
  async () => {
    work = tempDir("timer-desktop");
    backend = await startBackend(work);
    buildInterface(join(work, "dist"), backend);
    desktop = await Desktop.start();
    driver = await Driver.start(desktop, [], { env: { TALLOWIN_TEST_UI_DIST: join(work, "dist") } });
    await waitFor("the window", async () => (await desktop.viewableCount()) === 1);
  },
  { timeout: 300_000 },
);

after(async () => {
  await driver?.stop();
  await desktop?.stop();
  await backend?.stop();
  if (work) removeDir(work);
});

test("a trainer turns tracking on and sees stored time; a lead is always tracked", { timeout: 300_000 }, async () => {
  const cleo = await userId("Cleo Cruz");
  const ben = await userId("Ben Baker");
  assert.ok(cleo && ben);
  // Some earlier time of Cleo's: yesterday 09:00 to 12:00 online and 12:00 to 12:30 idle, local time.
  const now = new Date();
  const nine = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1, 9).getTime();
  await serviceRest(backend, "POST", "timer_segments", [
    { user_id: cleo, status: "awake", started_at: new Date(nine).toISOString(), ended_at: new Date(nine + 3 * H).toISOString() },
    { user_id: cleo, status: "idle", started_at: new Date(nine + 3 * H).toISOString(), ended_at: new Date(nine + 3.5 * H).toISOString() },
  ]);

  // Cleo never opted in: tracking is off and she may turn it on.
  await signInProgram(driver, backend, "cleo@example.com");
  await openTracker();
  await waitFor("the opt-in", async () => (await switchState()).text === "Off");
  assert.deepEqual(await switchState(), { checked: "false", disabled: false, title: null, text: "Off" });
  assert.match((await texts(driver, ".tracker__off"))[0], /^Time tracking is off\./);
  await waitFor("yesterday's time in the rail", async () => (await texts(driver, "nav[aria-label='Time ranges'] .side-menu__hint"))[1] === "3h 00m online");
  assert.deepEqual(await segmentsOf(cleo).then((s) => s.length), 2);

  await driver.click(SWITCH);
  await waitFor("tracking on", async () => (await switchState()).checked === "true");
  await waitFor("the opt-in saved", async () => (await serviceRest(backend, "GET", `timer_settings?select=enabled&user_id=eq.${cleo}`))[0]?.enabled === true);

  // A segment is stored at once and grows (or changes status) within about a minute.
  const grown = await waitFor(
    "a stored segment with some length",
    async () => {
      const today = (await segmentsOf(cleo)).slice(2);
      return today.some((s) => Date.parse(s.ended_at) > Date.parse(s.started_at)) ? today : null;
    },
    120_000,
  );
  assert.ok(grown.every((s) => s.status === "awake" || s.status === "idle"));
  // Each stored segment shows once among the day's periods, the live one included.
  await waitFor("the periods on the screen", async () => (await texts(driver, "ul[aria-label=Periods] li")).length === (await segmentsOf(cleo)).length - 2);

  // timer_daily sums exactly what the segments hold, per day of the program's zone.
  const zone = await driver.execute("return Intl.DateTimeFormat().resolvedOptions().timeZone;");
  const token = await tokenOf("cleo@example.com");
  const stored = await segmentsOf(cleo);
  const daily = await fetch(`${backend.url}/rest/v1/rpc/timer_daily`, {
    method: "POST",
    headers: { apikey: backend.anonKey, authorization: `Bearer ${token}`, "content-type": "application/json" },
    body: JSON.stringify({ from_day: null, zone }),
  }).then((r) => r.json());
  const sum = (rows, pick) => rows.reduce((total, r) => total + pick(r), 0);
  const seconds = (status) =>
    sum(
      stored.filter((s) => s.status === status),
      (s) => (Date.parse(s.ended_at) - Date.parse(s.started_at)) / 1000,
    );
  assert.ok(Math.abs(sum(daily, (r) => Number(r.awake_seconds)) - seconds("awake")) < 0.01, JSON.stringify({ daily, stored }));
  assert.ok(Math.abs(sum(daily, (r) => Number(r.idle_seconds)) - seconds("idle")) < 0.01, JSON.stringify({ daily, stored }));
  await lookAt(driver, shots, "today");

  await clickButton(driver, "This Week", "nav[aria-label='Time ranges']");
  await driver.find("ul[aria-label='By day'] li");
  await lookAt(driver, shots, "week");

  // Signing out closes the live segment there and then.
  const leaving = Date.now();
  await signOut();
  const last = (await segmentsOf(cleo)).at(-1);
  assert.ok(Date.parse(last.ended_at) >= leaving - 1000, `${last.ended_at} before sign-out at ${new Date(leaving).toISOString()}`);

  // Ben leads: always tracked, the switch cannot turn it off.
  await signInProgram(driver, backend, "ben@example.com");
  await openTracker();
  await waitFor("the lead's switch", async () => (await switchState()).text === "On");
  assert.deepEqual(await switchState(), { checked: "true", disabled: true, title: "Always on for Leadership members", text: "On" });
  assert.deepEqual(await texts(driver, ".tracker__off"), []);
  await waitFor("the lead's first segment", async () => (await segmentsOf(ben)).length > 0, 30_000);
});
