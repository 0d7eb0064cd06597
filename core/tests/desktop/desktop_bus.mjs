// A private session bus for one test, with the fake tray host and
// notification service (core/tests/tools/fake_desktop_bus.cpp) on it.
import { spawn } from "node:child_process";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { buildFolder, waitFor } from "./harness.mjs";

const fakeBusPath = join(buildFolder, "core/tests/fake_desktop_bus");

function firstLine(child) {
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once("line", (line) => resolve(line.trim()));
    child.once("exit", () => reject(new Error("the bus daemon ended")));
  });
}

export class DesktopBus {
  // Starts dbus-daemon and the fake services; `desktop.env` then names the bus.
  static async start(desktop) {
    const bus = new DesktopBus();
    bus.daemon = spawn("dbus-daemon", ["--session", "--nofork", "--nopidfile", "--print-address"], {
      env: desktop.env,
      stdio: ["ignore", "pipe", "ignore"],
    });
    bus.address = await firstLine(bus.daemon);
    desktop.env = { ...desktop.env, DBUS_SESSION_BUS_ADDRESS: bus.address };

    bus.lines = [];
    bus.services = spawn(fakeBusPath, [], { env: desktop.env, stdio: ["pipe", "pipe", "ignore"] });
    createInterface({ input: bus.services.stdout }).on("line", (line) => bus.lines.push(JSON.parse(line)));
    await bus.next("ready");
    return bus;
  }

  // The first line of `type` not taken yet that `match` accepts; it is taken.
  async next(type, match = () => true, limitMs = 20000) {
    return waitFor(
      `a "${type}" line from the fake desktop bus`,
      async () => {
        const at = this.lines.findIndex((line) => line.type === type && match(line));
        return at < 0 ? null : this.lines.splice(at, 1)[0];
      },
      limitMs,
    );
  }

  send(command) {
    this.services.stdin.write(command + "\n");
  }

  // The registered tray item's property `name`.
  async property(name) {
    this.send(`property ${name}`);
    return (await this.next("property", (line) => line.name === name)).value;
  }

  async stop() {
    this.services.kill();
    this.daemon.kill();
  }
}
