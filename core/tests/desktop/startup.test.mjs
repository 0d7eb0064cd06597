// Whether a start shows the window: started at sign-in ("--autostart") the
// program stays in the tray while "start minimised" is on.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Desktop, waitFor } from "./harness.mjs";

async function windowAfterStart(args, startup) {
  const desktop = await Desktop.start();
  try {
    if (startup) {
      mkdirSync(join(desktop.home, "config", "com.brackwen.tallowin"), { recursive: true });
      writeFileSync(join(desktop.home, "config", "com.brackwen.tallowin", "startup.json"), startup);
    }
    const program = desktop.launch(args);
    // The window exists (hidden or not) once start-up has run.
    await waitFor("the window", async () => (await desktop.windows()).length > 0);
    // A window that is to be shown may take a while to map on a busy machine.
    const shown = await waitFor("the window to show", async () => (await desktop.viewableCount()) === 1, 8000).catch(
      () => false,
    );
    if (!shown) {
      // A second launch still brings it forward.
      assert.equal(await desktop.launch().exited, 0);
      await waitFor("the window to come forward", async () => (await desktop.viewableCount()) === 1);
    }
    program.kill();
    await program.exited;
    return shown;
  } finally {
    await desktop.stop();
  }
}

test("started at sign-in with start minimised on, the window stays hidden", async () => {
  assert.equal(await windowAfterStart(["--autostart"], null), false);
  assert.equal(await windowAfterStart(["--autostart"], "{ damaged"), false);
});

test("started at sign-in with start minimised off, or by hand, the window shows", async () => {
  assert.equal(await windowAfterStart(["--autostart"], '{"launchAtLogin": true, "startMinimized": false}'), true);
  assert.equal(await windowAfterStart([], null), true);
});

test("--restart-hidden keeps the window hidden whatever the settings", async () => {
  assert.equal(await windowAfterStart(["--restart-hidden"], '{"launchAtLogin": true, "startMinimized": false}'), false);
});
