// Saving and opening a Vault of 50 000 rows x 8 columns, beside the sqlite3
// shell importing the same rows in one transaction and selecting them back,
// measured in the same run. Each step is a whole process, timed from outside
// with its peak memory (maximum resident set) from /usr/bin/time. Goals: each
// at most 1.5x the shell's time, and a save's peak at most 3x the size of
// the request the page sends.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const build = resolve(process.env.TALLOWIN_BUILD ?? "build");
const tool = join(build, "bench/vault_bench");
const runs = Number(process.env.BENCH_RUNS ?? 5);
const dir = mkdtempSync(join(tmpdir(), "vault-bench-"));

function timed(command, args, input) {
  const result = spawnSync("/usr/bin/time", ["-f", "%e %M", command, ...args], {
    input,
    stdio: [input ? "pipe" : "ignore", "ignore", "pipe"],
    maxBuffer: 1 << 26,
  });
  const last = result.stderr.toString().trim().split("\n").at(-1);
  const [seconds, kib] = last.split(" ").map(Number);
  if (result.status !== 0) throw new Error(`${command} ${args.join(" ")} failed: ${result.stderr}`);
  return { seconds, mib: kib / 1024 };
}

try {
  execFileSync(tool, ["generate", dir]);
  const sql = join(dir, "reference.sql");
  const ref = join(dir, "reference.db");
  const select =
    "SELECT id, name, category FROM vault_tables ORDER BY position; " +
    "SELECT id, name, kind, options FROM vault_columns WHERE table_id = 't1' ORDER BY position; " +
    "SELECT id, cells FROM vault_rows WHERE table_id = 't1' ORDER BY position;";
  const steps = {
    save: () => timed(tool, ["save", dir]),
    open: () => timed(tool, ["open", dir]),
    import: () => {
      rmSync(ref, { force: true });
      return timed("sqlite3", [ref, `.read ${sql}`]);
    },
    select: () => timed("sqlite3", [ref, select]),
  };
  const results = Object.fromEntries(Object.keys(steps).map((k) => [k, []]));
  for (let i = 0; i < runs; i++) for (const [name, step] of Object.entries(steps)) results[name].push(step());

  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const row = (label, ours, theirs) => {
    const a = median(results[ours].map((r) => r.seconds));
    const b = median(results[theirs].map((r) => r.seconds));
    const ma = median(results[ours].map((r) => r.mib));
    const mb = median(results[theirs].map((r) => r.mib));
    console.log(
      `${label.padEnd(34)} Tallowin ${a.toFixed(2)} s, peak ${ma.toFixed(0)} MiB   ` +
        `sqlite3 shell ${b.toFixed(2)} s, peak ${mb.toFixed(0)} MiB   ratio ${(a / b).toFixed(2)} (goal <= 1.5)`,
    );
  };
  console.log(`Vault benchmark, 50 000 rows x 8 columns, ${runs} runs each, medians`);
  row("save (shell: import in one txn)", "save", "import");
  row("open (shell: select the rows)", "open", "select");
  const request = statSync(join(dir, "data.json")).size / (1 << 20);
  const peak = median(results.save.map((r) => r.mib));
  console.log(
    `${"save's peak memory".padEnd(34)} ${peak.toFixed(0)} MiB for a request of ${request.toFixed(1)} MiB   ` +
      `ratio ${(peak / request).toFixed(2)} (goal <= 3)`,
  );
} finally {
  rmSync(dir, { recursive: true, force: true });
}
