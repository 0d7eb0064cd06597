// An installed program as a person meets it, on a private virtual display
// with private user folders: its menu entry (the path given) names an icon
// the installed theme has and starts the program, whose window shows;
// closing the window leaves it running, and the menu entry brings the window
// back without starting a second program. It writes no menu entry of its own
// (the package brings one). Used by scripts/package-test.sh after installing
// the package.
//
//   node core/tests/desktop/installed_program.mjs /usr/share/applications/<id>.desktop
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { Desktop, waitFor } from "./harness.mjs";
import { endProcesses, launchMenuEntry, processesOf } from "./processes.mjs";

const entryPath = process.argv[2];
const entry = Object.fromEntries(
  readFileSync(entryPath, "utf8")
    .split("\n")
    .filter((line) => /^[A-Za-z]+=/.test(line))
    .map((line) => [line.slice(0, line.indexOf("=")), line.slice(line.indexOf("=") + 1)]),
);
// The package's entry names the program without quotes or arguments, by its
// path or by its name on the search path.
const command = entry.Exec.split(" ")[0];
const program = command.startsWith("/")
  ? command
  : process.env.PATH.split(":")
      .map((folder) => join(folder, command))
      .find((path) => existsSync(path));
if (!program) throw new Error(`the menu entry's program ${command} is not on the search path`);
const icon = join("/usr/share/icons/hicolor/scalable/apps", `${entry.Icon}.svg`);
if (!existsSync(icon)) throw new Error(`the menu entry's icon ${entry.Icon} is not in the installed theme (${icon})`);

const desktop = await Desktop.start();
const running = () => processesOf(program);
try {
  launchMenuEntry(entryPath, desktop.env);
  await waitFor("the installed program's window", async () => (await desktop.viewableCount()) === 1, 60_000);
  console.log(`${program} started from its menu entry and showed its window.`);
  if (existsSync(join(desktop.home, "data", "applications"))) throw new Error(`${program} wrote a menu entry of its own`);

  await desktop.xwin("close", "Tallowin");
  await waitFor("the window to hide", async () => (await desktop.viewableCount()) === 0);
  if (running().length !== 1) throw new Error(`closing the window should leave one program running, not ${running().length}`);

  launchMenuEntry(entryPath, desktop.env);
  await waitFor("the window to come back", async () => (await desktop.viewableCount()) === 1, 60_000);
  // The second start hands over to the first and ends.
  await waitFor("one program running", async () => running().length === 1, 20_000);
  console.log(`Closed, ${program} kept running; its menu entry brought the window back.`);
} finally {
  await endProcesses(running()).catch(() => null);
  await desktop.stop();
}
