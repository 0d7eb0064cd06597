// The Vault grid with 10 000 rows x 10 columns in the real program (WebKitGTK
// under Xvfb, driven through WebKitWebDriver), beside the same rows written
// as one plain HTML table in the same window, measured in the same run:
//   first render  from the moment the Vault's content arrived (a performance
//                 mark of the screen) to the first paint with rows
//   filter key    from a key press in the filter's value field to the end of
//                 the script that changes the rows, and to the paint that
//                 shows them
//   scrolling     while the rows scroll down fast, 160 pixels a frame for 150
//                 frames (about 600 rows): the longest script task (the grid's
//                 scroll handler, which draws the rows coming into view), the
//                 longest gap between frames (script, layout and painting), and
//                 how many frames took longer than 50 ms
//   the end       the view set to the very end at once (as the End key, a
//                 wheel turned far or the scroll bar's thumb dragged down do):
//                 where it settles and the last row drawn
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
    rows.push({
      id: `r${i}`,
      cells: {
        c0: `Item ${i}`,
        c1: (i * 37) % 1000,
        c2: `2026-${String((i % 12) + 1).padStart(2, "0")}-${String((i % 28) + 1).padStart(2, "0")}`,
        c3: i % 3 === 0,
        c4: `person${i}@example.com`,
        c5: `example.com/page/${i}`,
        c6: ["red", i % 2 ? "blue" : "green"],
        c7: `Checked on visit ${i % 50}.`,
        c8: "hunter2",
        c9: `Team ${i % 20}`,
      },
    });
  }
  return { tables: [{ id: "t1", name: "Big table", category: "", columns, rows }] };
}

/** Creates the Vault through the headless host, whose file dialog answers from a script. */
function createVault(work, path) {
  const script = join(work, "dialogs.jsonl");
  writeFileSync(script, `${JSON.stringify(path)}\n`);
  const input =
    [
      { id: 1, cmd: "vault_create", args: {} },
      { id: 2, cmd: "vault_write", args: { path, data: vaultData() } },
    ]
      .map((r) => JSON.stringify(r))
      .join("\n") + "\n";
  const out = execFileSync(join(build, "app/tallowin-host"), {
    input,
    encoding: "utf8",
    maxBuffer: 1 << 26,
    env: { ...process.env, TALLOWIN_HOST_DIALOGS: script },
  });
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

// Page side: sets \`box\` to its end and waits until its view has stayed put
// for five frames; where it settled, the furthest it could go, and the
// number of the last row drawn (from \`lastRow\`, a function of the box).
const END = `
  window.__end = async (box, lastRow) => {
    box.scrollTop = box.scrollHeight;
    let still = 0, top = -1;
    while (still < 5) {
      await new Promise((ok) => requestAnimationFrame(ok));
      still = box.scrollTop === top ? still + 1 : 0;
      top = box.scrollTop;
    }
    return { top, max: box.scrollHeight - box.clientHeight, last: lastRow(box) };
  };`;

// Page side: scrolls `box` down 160 pixels a frame for 150 frames; the frame
// gaps, and the time the box's own scroll handlers took each frame (timed
// from a capturing listener on its parent to a listener after them).
const SCROLL = `
  window.__scroll = (box) => new Promise((ok) => {
    box.scrollTop = 0;
    const gaps = [];
    const tasks = [];
    let began = 0;
    const start = () => (began = performance.now());
    const end = () => tasks.push(performance.now() - began);
    box.parentElement.addEventListener("scroll", start, true);
    box.addEventListener("scroll", end);
    let last = performance.now();
    const step = (now) => {
      gaps.push(now - last);
      last = now;
      if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1 || gaps.length > 150) {
        box.parentElement.removeEventListener("scroll", start, true);
        box.removeEventListener("scroll", end);
        return ok({ gaps: gaps.slice(1), tasks });
      }
      box.scrollTop += 160;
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
    await driver.type(
      "input[autocomplete=one-time-code], input[inputmode=numeric]",
      await waitFor("a code", () => latestCode(backend, email).catch(() => null)),
    );
    await driver.click("form button[type=submit]");
    await driver.find("nav[aria-label=Main]", 40000);
    const [{ id: userId }] = await serviceRest(backend, "GET", "profiles?select=id&display_name=eq.Cleo%20Cruz");

    const ours = { render: [], keyScript: [], key: [], task: [], gap: [], long: [], end: [] };
    const plain = { render: [], keyScript: [], key: [], task: [], gap: [], long: [], end: [] };
    for (let run = 0; run < runs; run++) {
      // A fresh page opens the remembered Vault when the screen shows.
      await driver.execute(`localStorage.setItem(arguments[0], arguments[1]); setTimeout(() => location.reload(), 0); return null;`, [
        `tallowin.vault-file.${userId}`,
        path,
      ]);
      await sleep(500);
      await driver.find("nav[aria-label=Main]", 40000);
      await driver.execute(`${PAINTED} ${SCROLL} ${END}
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
              window.__scripted = performance.now();
              requestAnimationFrame(() => setTimeout(() => ok(performance.now()), 0));
            });
            observer.observe(document.querySelector(".grid"), { childList: true, subtree: true, characterData: true });
          });
          return null;`);
        await driver.pressKeys(key);
        // A key that leaves the rows as they were (the space) has nothing to paint.
        const latency = await driver.execute(`const at = await window.__key;
          const done = await Promise.race([window.__changed, new Promise((ok) => setTimeout(() => ok(null), 1000))]);
          return done === null ? null : [window.__scripted - at, done - at];`);
        if (latency !== null) {
          ours.keyScript.push(latency[0]);
          ours.key.push(latency[1]);
        }
      }
      await driver.execute(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Clear filters").click(); return null;`);
      await sleep(300);
      const scrolled = await driver.execute(`return await window.__scroll(document.querySelector(".grid"));`);
      ours.task.push(Math.max(...scrolled.tasks));
      ours.gap.push(Math.max(...scrolled.gaps));
      ours.long.push(scrolled.gaps.filter((g) => g > 50).length);
      ours.end.push(
        await driver.execute(`return await window.__end(document.querySelector(".grid"),
          (box) => Number([...box.querySelectorAll("tbody tr[data-row-id]")].at(-1)?.querySelector(".grid__no")?.textContent ?? 0));`),
      );

      // The same rows as one plain table, in an overlay of the same window.
      const reference = await driver.execute(
        `${PAINTED} ${SCROLL} ${END}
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
        return render;`,
        [path],
      );
      plain.render.push(reference);
      for (const key of TYPED) {
        await driver.execute(`window.__key = new Promise((ok) => document.activeElement.addEventListener("keydown", (e) => ok(e.timeStamp), { once: true }));
          window.__input = new Promise((ok) => document.activeElement.addEventListener("input", () => {
            window.__scripted = performance.now();
            requestAnimationFrame(() => setTimeout(() => ok(performance.now()), 0));
          }, { once: true }));
          return null;`);
        await driver.pressKeys(key);
        const [script, paint] = await driver.execute(`const at = await window.__key; const done = await window.__input;
          return [window.__scripted - at, done - at];`);
        plain.keyScript.push(script);
        plain.key.push(paint);
      }
      const plainScrolled = await driver.execute(`const box = window.__plainBox;
        box.querySelector("input").value = ""; box.querySelector("input").dispatchEvent(new Event("input"));
        const scrolled = await window.__scroll(box);
        // Every row of the plain table is drawn: the last one is the row at the bottom of the view.
        scrolled.end = await window.__end(box, (b) => {
          const bottom = b.getBoundingClientRect().bottom - 1;
          return [...b.querySelectorAll("tbody tr")].findLastIndex((tr) => tr.getBoundingClientRect().top < bottom) + 1;
        });
        box.remove(); return scrolled;`);
      plain.task.push(Math.max(0, ...plainScrolled.tasks));
      plain.gap.push(Math.max(...plainScrolled.gaps));
      plain.long.push(plainScrolled.gaps.filter((g) => g > 50).length);
      plain.end.push(plainScrolled.end);
    }

    const row = (label, a, b, goal) => console.log(`${label.padEnd(30)} Tallowin ${a}   plain table ${b}   ${goal}`);
    console.log(`Vault grid, ${ROWS} rows x 10 columns in the real program, ${runs} runs, medians (key presses: median and worst)`);
    row("first render after the data", ms(median(ours.render)), ms(median(plain.render)), "(goal < 300 ms)");
    row(
      "filter key press: script",
      `${ms(median(ours.keyScript))} worst ${ms(Math.max(...ours.keyScript))}`,
      `${ms(median(plain.keyScript))} worst ${ms(Math.max(...plain.keyScript))}`,
      "(goal < 50 ms)",
    );
    row(
      "filter key press to paint",
      `${ms(median(ours.key))} worst ${ms(Math.max(...ours.key))}`,
      `${ms(median(plain.key))} worst ${ms(Math.max(...plain.key))}`,
      "",
    );
    row("scrolling: longest script task", ms(median(ours.task)), ms(median(plain.task)), "(goal < 50 ms)");
    row("scrolling: longest frame gap", ms(median(ours.gap)), ms(median(plain.gap)), "");
    row("scrolling: frames over 50 ms", `${String(median(ours.long)).padStart(5)} of 150`, `${String(median(plain.long)).padStart(5)} of 150`, "");
    // The run that came least far.
    const end = (ends) => {
      const e = ends.reduce((a, b) => (b.top / b.max < a.top / a.max ? b : a));
      return `row ${e.last.toLocaleString("en")} at ${Math.round(e.top).toLocaleString("en")} of ${Math.round(e.max).toLocaleString("en")} px`;
    };
    row("the end, at once", end(ours.end), end(plain.end), `(goal: row ${ROWS.toLocaleString("en")} at the end)`);
  } finally {
    await driver?.stop();
    await desktop?.stop();
    await backend?.stop();
    removeDir(work);
  }
}

await main();
