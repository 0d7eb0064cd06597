// Writes ui/src/desktop/commands.ts, the page's typed list of core commands,
// from the command table itself (`tallowin-host --describe-commands`), so a
// command name or argument the core does not take fails the type check.
//   node scripts/generate-commands.mjs <tallowin-host>           writes the file
//   node scripts/generate-commands.mjs <tallowin-host> --check   fails when it is stale
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const [host, mode] = process.argv.slice(2);
if (!host) {
  console.error("usage: generate-commands.mjs <tallowin-host> [--check]");
  process.exit(2);
}
const target = join(dirname(fileURLToPath(import.meta.url)), "../ui/src/desktop/commands.ts");
const commands = JSON.parse(execFileSync(host, ["--describe-commands"], { encoding: "utf8" }));

const types = {
  string: "string",
  boolean: "boolean",
  uint32: "number",
  number: "number",
  object: "Record<string, unknown>",
  array: "unknown[]",
  any: "unknown",
};
const where = { main: "the main thread", worker: "the worker pool", serial: "its subsystem's serial queue, in the order sent" };
const key = (name) => (/^[A-Za-z_$][\w$]*$/.test(name) ? name : JSON.stringify(name));

const lines = [
  "// Generated from the core's command table by scripts/generate-commands.mjs; do not edit.",
  "// make test fails when this file no longer matches the table.",
  "",
  "/** Commands that take a JSON object of arguments, with those arguments. */",
  "export interface JsonCommands {",
];
for (const command of commands.filter((c) => c.args)) {
  const args = command.args.map((a) => (a.optional ? `${key(a.key)}?: ${types[a.type]} | null` : `${key(a.key)}: ${types[a.type]}`));
  lines.push(`  /** Runs on ${where[command.thread] ?? command.thread}. */`);
  lines.push(`  ${JSON.stringify(command.name)}: ${args.length ? `{ ${args.join("; ")} }` : "Record<string, never>"};`);
}
lines.push("}", "", "/** Commands that take a raw body, with the header each one needs. */", "export interface RawCommands {");
for (const command of commands.filter((c) => c.header)) {
  lines.push(`  /** Runs on ${where[command.thread] ?? command.thread}. */`);
  lines.push(`  ${JSON.stringify(command.name)}: ${JSON.stringify(command.header)};`);
}
lines.push("}", "");
const text = lines.join("\n");

if (mode === "--check") {
  let current = "";
  try {
    current = readFileSync(target, "utf8");
  } catch {}
  if (current !== text) {
    console.error("ui/src/desktop/commands.ts does not match the command table; run: make commands");
    process.exit(1);
  }
  console.log("ui/src/desktop/commands.ts matches the command table");
} else {
  writeFileSync(target, text);
}
