// Starts an installed program (the path given) on a private virtual display
// with private user folders, waits for its window, and ends it. Used by
// scripts/package-test.sh after installing the package.
import { Desktop, waitFor } from "./harness.mjs";

const program = process.argv[2];
const desktop = await Desktop.start();
const child = desktop.launch([], { program });
try {
  await waitFor("the installed program's window", async () => (await desktop.viewableCount()) === 1, 60_000);
  console.log(`${program} showed its window.`);
} finally {
  child.kill("SIGTERM");
  await Promise.race([child.exited, new Promise((r) => setTimeout(r, 10_000))]);
  await desktop.stop();
}
