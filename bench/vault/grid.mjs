// The Vault grid with 10 000 rows x 10 columns in the real program (WebKitGTK
// under Xvfb, driven through WebKitWebDriver), beside the same rows written
// as one plain HTML table in the same window, measured in the same run:
//   first render  from the moment the Vault's content arrived (a performance
//                 mark of the screen) to the first paint with rows
//   filter key    from a key press in the filter's value field to the paint
//                 that shows the filtered rows
//   scrolling     the longest gap between frames while the rows scroll down
//                 400 pixels a frame for 120 frames (about 1 200 rows), and
//                 how many gaps were longer than 50 ms (a long task)
// The plain table filters by hiding rows whose text lacks the value.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { buildInterface, latestCode, removeDir, serviceRest, startBackend, tempDir } from "../../ui/e2e/harness.mjs";
import { Desktop, Driver, sleep, waitFor } from "../../core/tests/desktop/harness.mjs";

const build = resolve(process.env.TALLOWIN_BUILD ?? "build");
const runs = Number(process.env.BENCH_RUNS ?? 5);
const ROWS = 10_000;
const TYPED = "Item 12";

function vaultData() {
  const kinds = ["text", "number", "date", "checkbox", "email", "url", "list", "notes", "password", "text"];
  const names = ["Name", "Count", "Due", "Done", "Email", "Site", "Tags", "Notes", "Secret", "Team"];
  const columns = kinds.map((kind, i) => ({ id: `c${i}`, name: names[i], kind }));
  const rows = [];
  for (let i = 1; i <= ROWS; i++) {
    rows.push({ id: `r${i}`, cells: {
      c0: `Item ${i}`, c1: (i * 37) % 1000, c2: `2026-${String((i % 12) + 1).padStart(2, "0")}-${String((i % 28) + 1).padStart(2, "0")}`,
      c3: i % 3 === 0, c4: `person${i}@example.com`, c5: `example.com/page/${i}`, c6: ["red", i % 2 ? "blue" : "green"],
      c7: `Checked on visit ${i % 50}.`, c8: "hunter2", c9: `Team ${i % 20}`,
    } });
  }
  return { tables: [{ id: "t1", name: "Big table", category: "", columns, rows }] };
}

/** Creates the Vault through the headless host, whose file dialog answers from a script. */
function createVault(work, path) {
  const script = join(work, "dialogs.jsonl");
  writeFileSync(script, `${JSON.stringify(path)}\n`);
  const input = [
    { id: 1, cmd: "vault_create", args: {} },
    { id: 2, cmd: "vault_write", args: { path, data: vaultData() } },
  ].map((r) => JSON.stringify(r)).join("\n") + "\n";
  const out = execFileSync(join(build, "core/tallowin-host"), { input, encoding: "utf8", maxBuffer: 1 << 26,
    env: { ...process.env, TALLOWIN_HOST_DIALOGS: script } });
  for (const line of out.trim().split("\n")) if (line.includes('"err"')) throw new Error(line);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (v) => `${v.toFixed(1)} ms`.padStart(9);

// Page side: resolves with the time of the first paint after `selector` shows.
const PAINTED = `
  window.__painted = (selector) => new Promise((ok) => {
    const check = () => {
      if (!document.querySelector(selector)) return false;
      requestAnimationFrame(() => setTimeout(() => ok(performance.now()), 0));
      return true;
    };
    if (check()) return;
    const observer = new MutationObserver(() => check() && observer.disconnect());
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  });`;

// Page side: scrolls `box` down 400 pixels a frame for 120 frames; the frame gaps.
const SCROLL = `
  window.__scroll = (box) => new Promise((ok) => {
    box.scrollTop = 0;
    const gaps = [];
    let last = performance.now();
    const step = (now) => {
      gaps.push(now - last);
      last = now;
      if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1 || gaps.length > 120) return ok(gaps.slice(1));
      box.scrollTop += 400;
      requestAnimationFrame(step);
    };
    requestAnimationFrame((now) => { last = now; requestAnimationFrame(step); });
  });`;

async function main() {
  const work = tempDir("vault-grid-bench");
  let backend, desktop, driver;
  try {
    backend = await startBackend(work);
    buildInterface(join(work, "dist"), backend);
    const path = join(work, "vaults", "Big.vault");
    mkdirSync(join(work, "vaults"));
    createVault(work, path);
    desktop = await Desktop.start({ screen: "1280x800" });
    driver = await Driver.start(desktop, [], { env: { TALLOWIN_TEST_UI_DIST: join(work, "dist") } });
    await driver.setWindowSize(1280, 800);
    // The plain table takes its time: scripts may run for minutes.
    await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 600_000 });
    const email = "cleo@example.com";
    await driver.type("input[type=email]", email);
    await driver.click("form button[type=submit]");
    await driver.find("input[autocomplete=one-time-code], input[inputmode=numeric]");
    await driver.type("input[autocomplete=one-time-code], input[inputmode=numeric]",
      await waitFor("a code", () => latestCode(backend, email).catch(() => null)));
    await driver.click("form button[type=submit]");
    await driver.find("nav[aria-label=Main]", 40000);
    const [{ id: userId }] = await serviceRest(backend, "GET", "profiles?select=id&display_name=eq.Cleo%20Cruz");

    const ours = { render: [], key: [], gap: [], long: [] };
    const plain = { render: [], key: [], gap: [], long: [] };
    for (let run = 0; run < runs; run++) {
      // A fresh page opens the remembered Vault when the screen shows.
      await driver.execute(`localStorage.setItem(arguments[0], arguments[1]); setTimeout(() => location.reload(), 0); return null;`,
        [`tallowin.vault-file.${userId}`, path]);
      await sleep(500);
      await driver.find("nav[aria-label=Main]", 40000);
      await driver.execute(`${PAINTED} ${SCROLL}
        window.__rows = window.__painted(".grid tbody tr[data-row-id]");
        [...document.querySelectorAll("nav[aria-label=Main] button")].find((b) => b.getAttribute("aria-label") === "Vault").click();
        return null;`);
      const render = await driver.execute(`const painted = await window.__rows;
        const mark = performance.getEntriesByName("tallowin:vault-read").at(-1);
        return painted - mark.startTime;`);
      ours.render.push(render);

      // The filter: Name contains what is typed, one key at a time.
      await driver.execute(`[...document.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === "Filter").click(); return null;`);
      await driver.find("section[aria-label=Filters] input[aria-label=Value]");
      await driver.execute(`document.querySelector("section[aria-label=Filters] input[aria-label=Value]").focus(); return null;`);
      for (const key of TYPED) {
        await driver.execute(`const field = document.activeElement;
          window.__key = new Promise((ok) => field.addEventListener("keydown", (e) => ok(e.timeStamp), { once: true }));
          const before = document.querySelector(".grid tbody").textContent;
          window.__changed = new Promise((ok) => {
            const observer = new MutationObserver(() => {
              if (document.querySelector(".grid tbody").textContent === before) return;
              observer.disconnect();
              requestAnimationFrame(() => setTimeout(() => ok(performance.now()), 0));
            });
            observer.observe(document.querySelector(".grid"), { childList: true, subtree: true, characterData: true });
          });
          return null;`);
        await driver.pressKeys(key);
        // A key that leaves the rows as they were (the space) has nothing to paint.
        const latency = await driver.execute(`const at = await window.__key;
          const done = await Promise.race([window.__changed, new Promise((ok) => setTimeout(() => ok(null), 1000))]);
          return done === null ? null : done - at;`);
        if (latency !== null) ours.key.push(latency);
      }
      await driver.execute(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Clear filters").click(); return null;`);
      await sleep(300);
      const gaps = await driver.execute(`return await window.__scroll(document.querySelector(".grid"));`);
      ours.gap.push(Math.max(...gaps));
      ours.long.push(gaps.filter((g) => g > 50).length);

      // The same rows as one plain table, in an overlay of the same window.
      const reference = await driver.execute(`${PAINTED} ${SCROLL}
        const data = await window.__TALLOWIN__.invoke("vault_read", { path: arguments[0] });
        const table = data.tables[0];
        const start = performance.now();
        const box = document.createElement("div");
        box.style.cssText = "position:fixed;inset:0;overflow:auto;background:var(--surface);z-index:999";
        const cell = (v) => (v === null || v === undefined ? "" : Array.isArray(v) ? v.join(", ") : String(v));
        const esc = (t) => t.replace(/&/g, "&amp;").replace(/</g, "&lt;");
        box.innerHTML = "<table class='plain'><thead><tr>" + table.columns.map((c) => "<th>" + esc(c.name) + "</th>").join("") +
          "</tr></thead><tbody>" + table.rows.map((r) => "<tr>" + table.columns.map((c) => "<td>" + esc(cell(r.cells[c.id])) + "</td>").join("") + "</tr>").join("") +
          "</tbody></table>";
        document.body.append(box);
        const painted = await window.__painted(".plain tbody tr");
        const render = painted - start;
        const input = document.createElement("input");
        box.prepend(input);
        input.focus();
        const rows = [...box.querySelectorAll("tbody tr")];
        const texts = rows.map((r) => r.textContent.toLowerCase());
        input.addEventListener("input", () => {
          const q = input.value.trim().toLowerCase();
          rows.forEach((r, i) => (r.style.display = texts[i].includes(q) ? "" : "none"));
        });
        window.__plainBox = box;
        return render;`, [path]);
      plain.render.push(reference);
      for (const key of TYPED) {
        await driver.execute(`window.__key = new Promise((ok) => document.activeElement.addEventListener("keydown", (e) => ok(e.timeStamp), { once: true }));
          window.__input = new Promise((ok) => document.activeElement.addEventListener("input",
            () => requestAnimationFrame(() => setTimeout(() => ok(performance.now()), 0)), { once: true }));
          return null;`);
        await driver.pressKeys(key);
        plain.key.push(await driver.execute(`const at = await window.__key; return (await window.__input) - at;`));
      }
      const plainGaps = await driver.execute(`const box = window.__plainBox;
        box.querySelector("input").value = ""; box.querySelector("input").dispatchEvent(new Event("input"));
        const gaps = await window.__scroll(box); box.remove(); return gaps;`);
      plain.gap.push(Math.max(...plainGaps));
      plain.long.push(plainGaps.filter((g) => g > 50).length);
    }

    const row = (label, a, b, goal) => console.log(`${label.padEnd(30)} Tallowin ${a}   plain table ${b}   ${goal}`);
    console.log(`Vault grid, ${ROWS} rows x 10 columns in the real program, ${runs} runs, medians (key presses: median and worst)`);
    row("first render after the data", ms(median(ours.render)), ms(median(plain.render)), "(goal < 300 ms)");
    row("filter key press to paint", `${ms(median(ours.key))} worst ${ms(Math.max(...ours.key))}`,
      `${ms(median(plain.key))} worst ${ms(Math.max(...plain.key))}`, "(goal < 50 ms)");
    row("scrolling: longest frame gap", ms(median(ours.gap)), ms(median(plain.gap)), "(goal < 50 ms)");
    row("scrolling: gaps over 50 ms", String(median(ours.long)).padStart(9), String(median(plain.long)).padStart(9), "(goal 0)");
  } finally {
    await driver?.stop();
    await desktop?.stop();
    await backend?.stop();
    removeDir(work);
  }
}

await main();
