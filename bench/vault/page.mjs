// Saving and opening a Vault from the page of the real program (WebKitGTK
// under Xvfb, driven through WebKitWebDriver), for 10 000 and 50 000 rows x 8
// columns, beside the core's own share of each call measured in the same run:
//   save   the page's call as the Vault screen makes it, to its answer: the
//          arguments written as JSON (stringify), the request through the
//          bridge and the answer back (bridge), and the core's work from the
//          call's text to the saved file (core: vault_bench command-save)
//   open   the page's call to the parsed data: the request and the answer's
//          text (bridge and core: vault_bench command-open), then JSON.parse
// Goal: a 50 000-row save from the page at most 2x the core's share.
import { execFileSync } from "node:child_process";
import { join, resolve } from "node:path";
import { buildInterface, removeDir, tempDir } from "../../ui/e2e/harness.mjs";
import { Desktop, Driver } from "../../core/tests/desktop/harness.mjs";

const build = resolve(process.env.TALLOWIN_BUILD ?? "build");
const tool = join(build, "bench/vault_bench");
const runs = Number(process.env.BENCH_RUNS ?? 5);
const SIZES = [10_000, 50_000];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (v) => `${v.toFixed(0)} ms`.padStart(7);

/** The core's share of one call, timed inside vault_bench. */
const core = (verb, dir) => Number(execFileSync(tool, [verb, dir], { encoding: "utf8" }).trim());

// Page side: one save and one open of the Vault at `path`, its data read once
// beforehand. The bridge's own object makes the calls, as the screen's do.
const PAGE_RUN = `
  const [path] = arguments;
  const bridge = window.__TALLOWIN__;
  window.__vault ??= {};
  const data = (window.__vault[path] ??= await bridge.invoke("vault_read", { path }));
  const t0 = performance.now();
  JSON.stringify({ path, data });
  const t1 = performance.now();
  await bridge.invoke("vault_write", { path, data });
  const t2 = performance.now();
  const response = await fetch("tallowin-ipc://localhost/vault_read", {
    method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify({ path }) });
  const text = await response.text();
  const t3 = performance.now();
  JSON.parse(text);
  const t4 = performance.now();
  await bridge.invoke("vault_read", { path });
  const t5 = performance.now();
  return { stringify: t1 - t0, save: t2 - t1, fetched: t3 - t2, parse: t4 - t3, open: t5 - t4 };`;

async function main() {
  const work = tempDir("vault-page-bench");
  let desktop, driver;
  try {
    const dirs = SIZES.map((rows) => {
      const dir = join(work, `rows-${rows}`);
      execFileSync(tool, ["generate", dir, String(rows)]);
      execFileSync(tool, ["save", dir]);
      return dir;
    });
    // No team server is needed: the page's bridge is all the benchmark uses.
    buildInterface(join(work, "dist"), { url: "http://127.0.0.1:9", anonKey: "bench" });
    desktop = await Desktop.start({ screen: "1280x800" });
    driver = await Driver.start(desktop, [], { env: { TALLOWIN_TEST_UI_DIST: join(work, "dist") } });
    await driver.request("POST", `/session/${driver.session}/timeouts`, { script: 600_000 });

    console.log(`Vault from the page of the real program, ${runs} runs each, medians`);
    for (const [i, rows] of SIZES.entries()) {
      const path = join(dirs[i], "bench.vault");
      const page = [];
      const coreSave = [];
      const coreOpen = [];
      for (let run = 0; run < runs; run++) {
        page.push(await driver.execute(PAGE_RUN, [path]));
        coreSave.push(core("command-save", dirs[i]));
        coreOpen.push(core("command-open", dirs[i]));
      }
      const m = (key) => median(page.map((r) => r[key]));
      const save = m("save"),
        stringify = m("stringify"),
        saveCore = median(coreSave);
      const open = m("open"),
        fetched = m("fetched"),
        parse = m("parse"),
        openCore = median(coreOpen);
      const label = `${rows.toLocaleString("en").replace(",", " ")} rows`;
      console.log(
        `${label.padEnd(12)} save from the page ${ms(save)} = stringify ${ms(stringify)} + bridge ${ms(save - stringify - saveCore)}` +
          ` + core ${ms(saveCore)}   page/core ${(save / saveCore).toFixed(2)}${rows === 50_000 ? " (goal <= 2)" : ""}`,
      );
      console.log(
        `${"".padEnd(12)} open from the page ${ms(open)} = bridge ${ms(fetched - openCore)} + core ${ms(openCore)}` +
          ` + JSON.parse ${ms(parse)}   page/core ${(open / openCore).toFixed(2)}`,
      );
    }
  } finally {
    await driver?.stop();
    await desktop?.stop();
    removeDir(work);
  }
}

await main();
