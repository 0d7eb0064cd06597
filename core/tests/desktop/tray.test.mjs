// The tray, the launcher count and notifications of the real program, met by
// a fake tray host and notification service on a private session bus.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { Desktop, Driver, waitFor } from "./harness.mjs";
import { DesktopBus } from "./desktop_bus.mjs";

let desktop;
let bus;
let driver;

const invoke = (cmd, args = {}) => driver.execute(`return await window.__TALLOWIN__.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)});`);

async function hideWindow() {
  await invoke("plugin:window|close");
  await waitFor("the window to hide", async () => (await desktop.viewableCount()) === 0);
}

// libnotify matches a click to its notification by the id the service
// returned, and stores that id only once the reply reaches the thread that
// sent the notification; a click sent the instant the notification appears
// can come first and is dropped. A person would click again, and so does this.
async function clickUntilShown(id, action) {
  for (let attempt = 1; ; attempt++) {
    bus.send(`invoke ${id} ${action}`);
    const shown = await waitFor("the window to show", async () => (await desktop.viewableCount()) === 1, 3000).then(
      () => true,
      () => false,
    );
    if (shown) return;
    if (attempt === 10) throw new Error(`the window did not show after ${attempt} clicks`);
  }
}

before(async () => {
  desktop = await Desktop.start();
  bus = await DesktopBus.start(desktop);
  driver = await Driver.start(desktop);
  await waitFor("the window", async () => (await desktop.viewableCount()) === 1);
  await bus.next("item");
  await driver.execute(`
    window.__seen = { clicked: [], quits: 0 };
    window.__TALLOWIN__.listen("notification-clicked", (target) => window.__seen.clicked.push(target));
    window.__TALLOWIN__.listen("quit-requested", () => window.__seen.quits++);`);
});

after(async () => {
  await driver?.stop();
  await bus?.stop();
  await desktop?.stop();
});

test("the tray item carries the unread count in its image and tooltip, the launcher entry its count", async () => {
  assert.equal(await bus.property("Id"), "tallowin");
  assert.equal(await bus.property("Title"), "Tallowin");
  assert.equal(await bus.property("IconName"), "tallowin");

  await invoke("set_tray_badge", { count: 12, icon: Array(4096).fill(200) });
  assert.equal(await bus.property("Title"), "Tallowin - 12 unread");
  assert.match(await bus.property("IconName"), /^badge-\d+$/);
  assert.deepEqual(await bus.next("launcher"), {
    type: "launcher",
    uri: "application://com.brackwen.tallowin.desktop",
    count: 12,
    visible: true,
  });

  await invoke("set_tray_badge", { count: 0, icon: null });
  assert.equal(await bus.property("Title"), "Tallowin");
  assert.equal(await bus.property("IconName"), "tallowin");
  assert.equal((await bus.next("launcher")).visible, false);
});

test("the item's secondary activation and its menu's Show Tallowin bring the window forward", async () => {
  await hideWindow();
  bus.send("secondary");
  await waitFor("the window to show", async () => (await desktop.viewableCount()) === 1);
  await hideWindow();
  bus.send("menu Show Tallowin");
  assert.equal((await bus.next("menu")).clicked, true);
  await waitFor("the window to show", async () => (await desktop.viewableCount()) === 1);
});

test("a reminder stays and offers Open; a click on either shows the window and reports the target", async () => {
  await hideWindow();
  await invoke("notify", { title: "Standup", body: "In 5 minutes", target: "desk:schedule:4", picture: null });
  const reminder = await bus.next("notify");
  assert.equal(reminder.summary, "Standup");
  assert.equal(reminder.body, "In 5 minutes");
  assert.deepEqual(reminder.actions, ["default", "Show", "open", "Open"]);
  assert.equal(reminder.urgency, 2);
  assert.equal(reminder.timeout, 0);
  assert.match(reminder.app_icon, /com\.brackwen\.tallowin\/notification\/logo\.png$/);
  assert.match(reminder.image_path, /com\.brackwen\.tallowin\/notification\/banner\.png$/);

  await clickUntilShown(reminder.id, "open");
  await waitFor("the click to reach the page", async () => (await driver.execute("return window.__seen.clicked.length;")) === 1);
  assert.deepEqual(await driver.execute("return window.__seen.clicked;"), ["desk:schedule:4"]);

  // A click on the body does the same.
  await hideWindow();
  await invoke("notify", { title: "Task", body: "Sign off", target: "desk:tasks:8", picture: null });
  const second = await bus.next("notify");
  await clickUntilShown(second.id, "default");
  await waitFor("the click to reach the page", async () => (await driver.execute("return window.__seen.clicked.length;")) === 2);
  assert.deepEqual(await driver.execute("return window.__seen.clicked;"), ["desk:schedule:4", "desk:tasks:8"]);
});

test("a notification with a picture shows it; one without a target only shows the window", async () => {
  await hideWindow();
  // A 1 × 1 PNG.
  const picture = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
  await invoke("notify", { title: "Ana", body: 'Hi <a href="https://x.example">here</a> & <img src=x>', target: null, picture });
  const plain = await bus.next("notify");
  // A colleague's text is plain text, also to a service that reads markup.
  assert.equal(plain.body, "Hi &lt;a href=&quot;https://x.example&quot;&gt;here&lt;/a&gt; &amp; &lt;img src=x&gt;");
  assert.deepEqual(plain.actions, ["default", "Show"]);
  assert.equal(plain.timeout, 25000);
  assert.equal(plain.image_data, true);

  await clickUntilShown(plain.id, "default");
  await bus.next("invoked");
  // The page hears nothing about a click without a target.
  assert.deepEqual(await driver.execute("return window.__seen.clicked;"), ["desk:schedule:4", "desk:tasks:8"]);
});

test("Quit from the tray with unsaved work brings the window forward and leaves the answer to the page", async () => {
  // The page answers "quit-requested" with quit_app through its own guard;
  // the test holds that answer back to see the program wait for it.
  await driver.execute(`
    window.__seen.quitCalls = 0;
    const realFetch = window.fetch;
    window.fetch = (url, init) => {
      if (!String(url).endsWith("/quit_app")) return realFetch(url, init);
      window.__seen.quitCalls++;
      return Promise.resolve(new Response("null", { headers: { "content-type": "application/json" } }));
    };`);
  await invoke("set_unsaved_changes", { unsaved: true });
  await hideWindow();
  bus.send("menu Quit");
  assert.equal((await bus.next("menu")).clicked, true);
  await waitFor("quit-requested", async () => (await driver.execute("return window.__seen.quits;")) === 1);
  await waitFor("the window to show", async () => (await desktop.viewableCount()) === 1);
  assert.equal(await driver.execute("return window.__seen.quitCalls;"), 1);
  // Still running, answering calls.
  assert.equal(await invoke("set_unsaved_changes", { unsaved: false }), null);
});

test("Quit from the tray without unsaved work ends the program with code 0", async () => {
  const other = await Desktop.start();
  const otherBus = await DesktopBus.start(other);
  try {
    const program = other.launch();
    await otherBus.next("item");
    otherBus.send("menu Quit");
    assert.equal(await program.exited, 0);
  } finally {
    await otherBus.stop();
    await other.stop();
  }
});
