// The programs running a given file, and starting one from its menu entry,
// for the tests of installed programs.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { waitFor } from "./harness.mjs";

// The processes running the file at `path` (compared by inode, so a process
// started from a file that was since replaced does not count). A child that
// still runs our file is the web engine between forking a helper and running
// it, not a second program, and is left out.
export function processesOf(path) {
  const file = statSync(path);
  const running = readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        const exe = statSync(`/proc/${pid}/exe`);
        return exe.ino === file.ino && exe.dev === file.dev;
      } catch {
        return false;
      }
    })
    .map(Number);
  return running.filter((pid) => !running.includes(parentOf(pid)));
}

function parentOf(pid) {
  try {
    // The name in brackets may hold spaces; the parent follows the state after it.
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return 0;
  }
}

export async function endProcesses(pids) {
  for (const pid of pids) process.kill(pid, "SIGTERM");
  await waitFor("the program to end", async () => pids.every((pid) => !existsSync(`/proc/${pid}`)), 20_000);
}

// Starts the program as the desktop does from its menu entry.
export const launchMenuEntry = (entryPath, env) => execFileSync("gio", ["launch", entryPath], { env, stdio: "ignore" });
