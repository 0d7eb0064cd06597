// The memory of the whole process tree, signed in, after a person has looked
// at People, Settings and a chat: Tallowin beside the web engine's own
// MiniBrowser showing the same built interface against the same stand-in,
// both driven the same way through WebKitWebDriver under one virtual display.
// Memory is the proportional set size (PSS) of each process of the tree
// (the program, the web engine's web and network processes), summed.
import { join } from "node:path";
import { buildInterface, removeDir, serveStatic, startBackend, tempDir } from "../../ui/e2e/harness.mjs";
import { Desktop, Driver, sleep, waitFor } from "../../core/tests/desktop/harness.mjs";
import { openConversation, signInProgram } from "../../core/tests/desktop/walk.mjs";
import { descendants, processMemory } from "../process_tree.mjs";

const miniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const settleMs = Number(process.env.BENCH_SETTLE_MS ?? 8000);

/** Each process under `pid` (not `pid` itself) with its name and PSS in KiB. */
function treeBelow(pid) {
  return descendants(pid)
    .slice(1)
    .map(processMemory)
    .filter((p) => p !== null);
}

async function nav(driver, name) {
  // The bar may be drawn again between finding an item and clicking it.
  for (let attempt = 1; ; attempt++) {
    try {
      return await driver.clickElement(await driver.findNamed(".navbar__item", name));
    } catch (error) {
      if (attempt >= 3 || !/stale element/i.test(String(error?.message))) throw error;
    }
  }
}

/** Signs in, visits People, Settings and a chat, lets the page settle, and reads the tree under the driver. */
async function measure(label, backend, { program, env = {}, url }) {
  const desktop = await Desktop.start();
  let driver;
  try {
    driver = await Driver.start(desktop, [], { program, env });
    if (url) await driver.request("POST", `/session/${driver.session}/url`, { url });
    await signInProgram(driver, backend, "team001@example.com");
    await nav(driver, "People");
    await driver.findNamed("h1", "People");
    await nav(driver, "Settings");
    await driver.findNamed("h1#settings-heading");
    await nav(driver, "Chats");
    await openConversation(driver, "Bo Hale");
    await waitFor("Bo's chat", async () => (await driver.execute(`return document.querySelector(".thread__who h1")?.textContent;`)) === "Bo Hale");
    await sleep(settleMs);
    // The driver's own process is not part of either program.
    return { label, processes: treeBelow(driver.process.pid) };
  } finally {
    await driver?.stop();
    await desktop.stop();
  }
}

const work = tempDir("memory-bench");
let backend, site;
try {
  backend = await startBackend(work, { team: true });
  const dist = join(work, "dist");
  buildInterface(dist, backend);
  site = await serveStatic(dist);
  const results = [
    await measure("Tallowin", backend, { program: join(process.env.TALLOWIN_BUILD ?? "build", "app/tallowin-faulty"), env: { TALLOWIN_TEST_UI_DIST: dist } }),
    await measure("MiniBrowser", backend, { program: miniBrowser, url: site.url }),
  ];
  const total = (r) => r.processes.reduce((sum, p) => sum + p.pss, 0) / 1024;
  console.log("\nMemory signed in, after People, Settings and a chat (PSS, MiB)");
  for (const r of results) {
    const parts = r.processes.map((p) => `${p.name} ${(p.pss / 1024).toFixed(1)}`).join(", ");
    console.log(`  ${r.label.padEnd(12)} ${total(r).toFixed(1).padStart(7)}   ${parts}`);
  }
  const ratio = total(results[0]) / total(results[1]);
  console.log(`  ratio Tallowin / MiniBrowser ${ratio.toFixed(2)}   goal ≤ 1.00   ${ratio <= 1 ? "within" : "OVER"}`);
} finally {
  await site?.close();
  await backend?.stop();
  removeDir(work);
}
