import { describe, expect, it } from "vitest";
import { idleSource } from "./idle";

describe("idle reading", () => {
  it("takes the computer's reading, and the page's own input when the core has none", async () => {
    let now = 100_000;
    let core: number | null = 42;
    const page = new EventTarget();
    const idle = idleSource(
      async () => core,
      page,
      () => now,
    );
    await expect(idle.read()).resolves.toBe(42);

    core = null;
    now += 90_500;
    await expect(idle.read()).resolves.toBe(90);
    page.dispatchEvent(new Event("keydown"));
    now += 5_000;
    await expect(idle.read()).resolves.toBe(5);

    idle.dispose();
    page.dispatchEvent(new Event("mousemove"));
    now += 1_000;
    await expect(idle.read()).resolves.toBe(6);
  });
});
