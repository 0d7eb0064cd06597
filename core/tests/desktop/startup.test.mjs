// Whether a start shows the window: started at sign-in ("--autostart") the
// program stays in the tray while "start minimised" is on.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Desktop, sleep, waitFor } from "./harness.mjs";

// Starts the program and checks whether its window shows by itself. A window
// that is to show may take long to map on a busy machine, so that case waits
// for it; one that is to stay hidden gets a few seconds to show wrongly, and
// a second launch must still bring it forward.
async function startAndExpectWindow(args, startup, { shown }) {
  const desktop = await Desktop.start();
  try {
    if (startup) {
      mkdirSync(join(desktop.home, "config", "com.brackwen.tallowin"), { recursive: true });
      writeFileSync(join(desktop.home, "config", "com.brackwen.tallowin", "startup.json"), startup);
    }
    const program = desktop.launch(args);
    // The window exists (hidden or not) once start-up has run.
    await waitFor("the window", async () => (await desktop.windows()).length > 0);
    if (shown) {
      await waitFor("the window to show", async () => (await desktop.viewableCount()) === 1);
    } else {
      await sleep(3000);
      assert.equal(await desktop.viewableCount(), 0, "the window showed by itself");
      assert.equal(await desktop.launch().exited, 0);
      await waitFor("the window to come forward", async () => (await desktop.viewableCount()) === 1);
    }
    program.kill();
    await program.exited;
  } finally {
    await desktop.stop();
  }
}

test("started at sign-in with start minimised on, the window stays hidden", async () => {
  await startAndExpectWindow(["--autostart"], null, { shown: false });
  await startAndExpectWindow(["--autostart"], "{ damaged", { shown: false });
});

test("started at sign-in with start minimised off, or by hand, the window shows", async () => {
  await startAndExpectWindow(["--autostart"], '{"launchAtLogin": true, "startMinimized": false}', { shown: true });
  await startAndExpectWindow([], null, { shown: true });
});

test("--restart-hidden keeps the window hidden whatever the settings", async () => {
  await startAndExpectWindow(["--restart-hidden"], '{"launchAtLogin": true, "startMinimized": false}', {
    shown: false,
  });
});
