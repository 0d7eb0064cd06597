// Renders the screenshot the AppStream metadata shows,
// packaging/screenshots/main.png: the real program (the test build, on a
// private display) signed in to a fresh backend stand-in with the demo team,
// with its newest team chat open, in the light theme at 1280×720.
//
//   TALLOWIN_BUILD=build node scripts/metainfo-screenshot.mjs
import { writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { sleep, waitFor } from "../core/tests/desktop/harness.mjs";
import { signInProgram, startScreenStack, texts } from "../core/tests/desktop/walk.mjs";

const out = join(resolve(dirname(fileURLToPath(import.meta.url)), ".."), "packaging/screenshots/main.png");
const stack = await startScreenStack("metainfo-screenshot", { team: true });
try {
  const { driver, backend } = stack;
  await signInProgram(driver, backend, "team001@example.com");
  await driver.find("ul[aria-label=Conversations] li", 40000);
  // The newest conversation, with the list at its top.
  await driver.click("ul[aria-label=Conversations] li button");
  await driver.find("[role=log][aria-label=Conversation]");
  await waitFor("the thread's messages", async () => (await texts(driver, ".message__body")).length > 0, 20000);
  await driver.setWindowSize(1280, 720);
  await driver.execute(`document.documentElement.dataset.theme = "light"; return null;`);
  await sleep(1000);
  writeFileSync(out, await driver.screenshot());
  console.log(out);
} finally {
  await stack.stop();
}
