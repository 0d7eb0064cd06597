import { describe, expect, it } from "vitest";
import { loadIsAdmin } from "./shellApi";

const answering = (answer: () => Promise<unknown>) => ({ rpc: answer }) as never;

describe("admin check", () => {
  it.each<[string, () => Promise<unknown>, boolean]>([
    ["yes", () => Promise.resolve({ data: true, error: null }), true],
    ["no", () => Promise.resolve({ data: false, error: null }), false],
    ["a yes in words is not a yes", () => Promise.resolve({ data: "true", error: null }), false],
    ["a backend error", () => Promise.resolve({ data: true, error: { message: "function is_admin() does not exist" } }), false],
    ["no network", () => Promise.reject(new TypeError("Failed to fetch")), false],
  ])("%s", async (_, answer, admin) => {
    await expect(loadIsAdmin(answering(answer))).resolves.toBe(admin);
  });
});
