// Starts an installed program (the path given) on a private virtual display
// with private user folders, waits for its window, checks that it left the
// user's menu alone (the package brings the entry), and ends it. Used by
// scripts/package-test.sh after installing the package.
import { existsSync } from "node:fs";
import { join } from "node:path";
import { Desktop, waitFor } from "./harness.mjs";

const program = process.argv[2];
const desktop = await Desktop.start();
const child = desktop.launch([], { program });
try {
  await waitFor("the installed program's window", async () => (await desktop.viewableCount()) === 1, 60_000);
  console.log(`${program} showed its window.`);
  if (existsSync(join(desktop.home, "data", "applications"))) throw new Error(`${program} wrote a menu entry of its own`);
} finally {
  child.kill("SIGTERM");
  await Promise.race([child.exited, new Promise((r) => setTimeout(r, 10_000))]);
  await desktop.stop();
}
