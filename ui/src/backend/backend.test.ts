import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ownAvatarUrl } from "./avatars";
import { renewRealtime } from "./client";
import { backendMessage, isNetworkFailure } from "./errors";
import { fetchWithTimeout, isFileTransfer } from "./timeout";

describe("backend error texts", () => {
  it.each([
    ['relation "public.blocks" does not exist', "safety", "Run the safety SQL script in the README, then try again."],
    ["Could not find the table in the SCHEMA CACHE", "rooms", "Run the rooms SQL script in the README, then try again."],
    ["could not find the function public.hide_messages", "hidden", "Run the hidden messages SQL script (20261026120000_hidden_messages.sql), then try again."],
    ["404 Not Found", "safety", "Run the safety SQL script in the README, then try again."],
  ] as const)("%j for %s", (message, area, text) => {
    expect(backendMessage({ message }, "fallback", area)).toBe(text);
  });

  it("shows other errors with the backend's message, or the fallback", () => {
    expect(backendMessage({ message: "permission denied" }, "Could not save.", "safety")).toBe("permission denied");
    expect(backendMessage({ message: "does not exist" }, "x")).toBe("does not exist");
    expect(backendMessage(null, "Could not save.")).toBe("Could not save.");
  });

  it.each([
    [{ name: "AuthRetryableFetchError", message: "Failed to fetch", status: 0 }, true],
    [new TypeError("Failed to fetch"), true],
    [{ message: "TypeError: NetworkError when attempting to fetch resource." }, true],
    [{ name: "AuthApiError", message: "Token has expired or is invalid", status: 403 }, false],
    [null, false],
  ])("network failure %j → %s", (error, expected) => {
    expect(isNetworkFailure(error)).toBe(expected);
  });
});

describe("request time-out", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // A fetch that only ends when its signal aborts.
  const hanging = vi.fn(
    (_: RequestInfo | URL, init?: RequestInit) =>
      new Promise<Response>((_resolve, reject) => {
        init?.signal?.addEventListener("abort", () => reject(init.signal!.reason));
      }),
  );

  it("aborts a request after 20 seconds", async () => {
    const request = fetchWithTimeout(hanging as unknown as typeof fetch)("http://127.0.0.1/rest/v1/profiles");
    const outcome = request.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(19_999);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toMatchObject({ name: "TimeoutError" });
  });

  it("still honours the caller's own cancel signal", async () => {
    const controller = new AbortController();
    const outcome = fetchWithTimeout(hanging as unknown as typeof fetch)("http://127.0.0.1/rest/v1/profiles", {
      signal: controller.signal,
    }).catch((e: unknown) => e);
    controller.abort(new Error("left the screen"));
    expect(await outcome).toMatchObject({ message: "left the screen" });
  });

  it.each([
    ["POST", "http://h/storage/v1/object/avatars/u/avatar.jpg", true],
    ["GET", "http://h/storage/v1/object/public/avatars/u/avatar.jpg", true],
    ["DELETE", "http://h/storage/v1/object/avatars", false],
    ["POST", "http://h/storage/v1/object/sign/chat-files/x", false],
    ["POST", "http://h/storage/v1/object/list/chat-files", false],
    ["GET", "http://h/rest/v1/profiles", false],
  ])("%s %s is a file transfer: %s", (method, url, expected) => {
    expect(isFileTransfer(url, method)).toBe(expected);
  });

  it("keeps storage removals under the time-out", async () => {
    const request = fetchWithTimeout(hanging as unknown as typeof fetch)("http://h/storage/v1/object/avatars", {
      method: "DELETE",
      body: JSON.stringify({ prefixes: ["u/avatar.jpg"] }),
    });
    const outcome = request.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(await outcome).toMatchObject({ name: "TimeoutError" });
  });

  it("passes file transfers through without a time-out", () => {
    const base = vi.fn(async () => new Response(null));
    void fetchWithTimeout(base as unknown as typeof fetch)("http://h/storage/v1/object/avatars/u/avatar.jpg", { method: "POST" });
    expect(base).toHaveBeenCalledWith("http://h/storage/v1/object/avatars/u/avatar.jpg", { method: "POST" });
  });
});

describe("renewing the realtime connection", () => {
  it("opens a fresh socket even when the old one looks open", async () => {
    const calls: string[] = [];
    const client = {
      auth: { getSession: async () => ({ data: { session: { access_token: "t" } }, error: null }) },
      realtime: {
        setAuth: async (t: string) => void calls.push(`token ${t}`),
        isConnected: () => true,
        disconnect: async () => void calls.push("disconnect"),
        connect: () => void calls.push("connect"),
      },
    };
    await renewRealtime(client as never);
    expect(calls).toEqual(["token t", "disconnect", "connect"]);
  });

  it("reports a failure instead of leaving it unhandled", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const client = {
      auth: { getSession: async () => ({ data: { session: { access_token: "t" } }, error: null }) },
      realtime: { setAuth: async () => Promise.reject(new Error("token refused")), isConnected: () => false, connect: vi.fn() },
    };
    await renewRealtime(client as never);
    await renewRealtime(client as never);
    expect(errors).toHaveBeenCalledTimes(1);
    expect(errors).toHaveBeenCalledWith("Could not reconnect to the team server: token refused");
  });
});

describe("avatar addresses", () => {
  const base = "https://abc.supabase.co";
  it.each([
    [
      "https://abc.supabase.co/storage/v1/object/public/avatars/u-1/avatar.jpg?v=17",
      "https://abc.supabase.co/storage/v1/object/public/avatars/u-1/avatar.jpg?v=17",
    ],
    ["https://evil.example/storage/v1/object/public/avatars/u-1/avatar.jpg", null],
    ["https://abc.supabase.co/storage/v1/object/public/chat-files/x.jpg", null],
    ["https://abc.supabase.co/storage/v1/object/public/avatars/../chat-files/x.jpg", null],
    ["https://abc.supabase.co.evil.example/storage/v1/object/public/avatars/u/a.jpg", null],
    ["http://abc.supabase.co/storage/v1/object/public/avatars/u/a.jpg", null],
    ["data:image/png;base64,AAAA", null],
    ["not a link", null],
    [42, null],
  ])("%s → %s", (url, expected) => {
    expect(ownAvatarUrl(url, base)).toBe(expected);
  });

  it("shows none without a backend", () => {
    expect(ownAvatarUrl(`${base}/storage/v1/object/public/avatars/u/a.jpg`, null)).toBeNull();
  });
});
