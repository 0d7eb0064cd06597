// A per-user install in the real program: the release tarball (of the test
// build) unpacked into a folder of the user's adds itself to the applications
// menu, starts from that entry, and updates itself from a signed feed on
// loopback: the new release takes the folder's place whole and the program
// starts again from it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync, existsSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { Desktop, buildFolder, waitFor } from "./harness.mjs";
import { endProcesses, launchMenuEntry, processesOf } from "./processes.mjs";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const id = "com.brackwen.tallowin";
const program = "tallowin-faulty";
const feedPath = "/brackwen/tallowin/releases/latest/download/latest.json";
const currentVersion = /^project\(tallowin VERSION ([0-9.]+)/m.exec(readFileSync(join(repo, "CMakeLists.txt"), "utf8"))[1];

let desktop, feed, work, folder, entryPath, env, release;
// Whether the feed offers the newer release.
let offered = false;
let downloads = 0;

const sh = (command, args, options = {}) => execFileSync(command, args, { encoding: "utf8", ...options });

// The feed's manifest: the offered release, or this version when none is.
function manifest() {
  return {
    version: offered ? "99.0.0" : currentVersion,
    notes: "Quicker start.",
    pub_date: "2026-06-01T09:00:00Z",
    platforms: { [`linux-${sh("uname", ["-m"]).trim()}`]: { url: `${feed.url}/download/release.tar.gz`, signature: release.signature } },
  };
}

const launchFromMenu = () => launchMenuEntry(entryPath, env);

before(async () => {
  desktop = await Desktop.start();
  work = join(desktop.home, "work");
  mkdirSync(work);

  // The release as `make release-tarball` packs it, and a newer one that
  // holds one more file, signed with a key of the test's own.
  const tarball = join(work, "release.tar.gz");
  sh("bash", [join(repo, "scripts/release-tarball.sh"), buildFolder, "--test-build", "--output", tarball]);
  const newer = join(work, "newer");
  mkdirSync(newer);
  sh("tar", ["-xzf", tarball, "-C", newer]);
  writeFileSync(join(newer, "new-release"), "99.0.0\n");
  const newerTarball = join(work, "newer.tar.gz");
  sh("tar", ["-czf", newerTarball, "-C", newer, "."]);
  sh("minisign", ["-G", "-W", "-p", join(work, "key.pub"), "-s", join(work, "key.sec")]);
  sh("minisign", ["-S", "-s", join(work, "key.sec"), "-m", newerTarball]);
  release = { bytes: readFileSync(newerTarball), signature: readFileSync(`${newerTarball}.minisig`).toString("base64") };

  feed = createServer((request, response) => {
    if (request.url === feedPath) return response.end(JSON.stringify(manifest()));
    if (request.url === "/download/release.tar.gz" && offered) {
      downloads += 1;
      response.setHeader("content-length", release.bytes.length);
      response.end(release.bytes);
      // Installed, this release is the newest there is.
      offered = false;
      return;
    }
    response.statusCode = 404;
    response.end();
  });
  await new Promise((ok) => feed.listen(0, "127.0.0.1", ok));
  feed.url = `http://127.0.0.1:${feed.address().port}`;

  // Unpacked into a folder whose name needs quoting in the menu entry. (Not
  // with a "%": GLib looks for the Exec line's program before it undoes the
  // doubled "%%", and so ignores such an entry.)
  folder = join(desktop.home, "Apps", "Tallowin $release");
  mkdirSync(folder, { recursive: true });
  sh("tar", ["-xzf", tarball, "-C", folder]);
  entryPath = join(desktop.home, "data", "applications", `${id}.desktop`);
  env = {
    ...desktop.env,
    TALLOWIN_TEST_UPDATE_FEED: feed.url + feedPath,
    TALLOWIN_TEST_UPDATE_KEY: readFileSync(join(work, "key.pub")).toString("base64"),
  };
});

after(async () => {
  if (folder && existsSync(join(folder, program))) await endProcesses(processesOf(join(folder, program))).catch(() => null);
  feed?.close();
  await desktop?.stop();
});

test("started from its folder, a per-user install adds itself to the menu, and the entry starts it", { timeout: 120_000 }, async () => {
  const first = desktop.launch([], { program: join(folder, program), env });
  await waitFor("the window", async () => (await desktop.viewableCount()) === 1, 60_000);

  const lines = readFileSync(entryPath, "utf8").split("\n");
  // "$" takes a backslash, itself escaped in the file.
  assert.ok(lines.includes(`Exec="${join(folder, program).replaceAll("$", "\\\\$")}"`), lines.join("\n"));
  assert.ok(lines.includes(`Icon=${id}`));
  sh("desktop-file-validate", [entryPath]);
  for (const size of ["16x16", "48x48", "512x512"])
    assert.deepEqual(readFileSync(join(desktop.home, "data/icons/hicolor", size, "apps", `${id}.png`)), readFileSync(join(folder, "icons", size, `${id}.png`)));
  assert.ok(existsSync(join(desktop.home, "data/icons/hicolor/scalable/apps", `${id}.svg`)));

  first.kill("SIGTERM");
  await first.exited;
  await waitFor("the window to go", async () => (await desktop.viewableCount()) === 0);

  // The desktop starts it from the entry; finding the entry as it wrote it,
  // the program leaves it alone.
  const written = statSync(entryPath);
  launchFromMenu();
  await waitFor("the window of the program the entry started", async () => (await desktop.viewableCount()) === 1, 60_000);
  assert.equal(processesOf(join(folder, program)).length, 1);
  assert.equal(statSync(entryPath).ino, written.ino);
  await endProcesses(processesOf(join(folder, program)));
});

test("the running program finds, installs and restarts into a newer signed release", { timeout: 180_000 }, async () => {
  writeFileSync(join(folder, "left-from-old-release"), "");
  const oldProgram = statSync(join(folder, program));
  offered = true;
  launchFromMenu();

  // Updates are automatic by default: the first check, 15 s after start,
  // finds the release and installs it.
  await waitFor("the new release in the folder", async () => existsSync(join(folder, "new-release")), 90_000);
  assert.equal(downloads, 1);
  assert.equal(existsSync(join(folder, "left-from-old-release")), false);
  assert.notEqual(statSync(join(folder, program)).ino, oldProgram.ino);

  // The program started again from the new release's file, and shows its window.
  const relaunched = await waitFor("the program started from the new release", async () => processesOf(join(folder, program))[0], 60_000);
  // The new release went in by a swap, and the old one, swapped out beside
  // the folder, was removed before the program started again.
  assert.deepEqual(readdirSync(dirname(folder)), [folder.split("/").at(-1)]);
  await waitFor("the new program's window", async () => (await desktop.viewableCount()) === 1, 60_000);
  assert.match(readFileSync(`/proc/${relaunched}/cmdline`, "utf8"), /--restart-after=\d+/);
  await endProcesses([relaunched]);
});
