// The processes under one process, and their memory, read from /proc.
import { readFileSync, readdirSync } from "node:fs";

/** `pid` and every process under it, parents before their children. */
export function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

/** A process's name and proportional set size in KiB, or null once it has gone. */
export function processMemory(pid) {
  try {
    const match = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
    return match ? { name: readFileSync(`/proc/${pid}/comm`, "utf8").trim(), pss: Number(match[1]) } : null;
  } catch {
    return null;
  }
}
