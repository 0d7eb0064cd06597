import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SupabaseClient } from "@supabase/supabase-js";
import { KEY_OFFLINE_ACCOUNTS, KEY_OFFLINE_IDENTITY, defaultProfile, roleKey } from "./model";
import { SessionStore } from "./store";

const USER = { id: "u-1", email: "Ben.Baker@example.com" };
const netError = () => Object.assign(new Error("Failed to fetch"), { name: "AuthRetryableFetchError", status: 0 });

interface FakeOptions {
  getSession?: () => { data: { session: { user: typeof USER } | null }; error: unknown };
  profile?: () => { data: Record<string, unknown> | null; error: unknown };
  upsert?: () => { error: unknown };
}

function fakeClient(opts: FakeOptions = {}) {
  const calls: string[] = [];
  const query = {
    select: () => query,
    eq: () => query,
    maybeSingle: async () => (opts.profile ?? (() => ({ data: null, error: null })))(),
    upsert: async () => (opts.upsert ?? (() => ({ error: null })))(),
  };
  const client = {
    auth: {
      getSession: vi.fn(async () => (opts.getSession ?? (() => ({ data: { session: { user: USER } }, error: null })))()),
      onAuthStateChange: vi.fn(() => ({ data: { subscription: { unsubscribe: () => {} } } })),
      signOut: vi.fn(async ({ scope }: { scope: string }) => {
        calls.push(`signOut:${scope}`);
        return { error: null };
      }),
    },
    from: vi.fn(() => query),
    rpc: vi.fn(async (name: string) => {
      calls.push(`rpc:${name}`);
      return { data: null, error: null };
    }),
    channel: vi.fn(),
    removeChannel: vi.fn(),
  };
  return { client: client as unknown as SupabaseClient, calls, raw: client };
}

const saved = {
  session: { userId: "u-1", email: "ben.baker@example.com" },
  profile: { ...defaultProfile("ben.baker@example.com"), displayName: "Ben B.", role: "Reviewer" },
};

let store: SessionStore | null = null;
beforeEach(() => localStorage.clear());
afterEach(() => store?.stop());

describe("session restore", () => {
  it("loads the profile of the stored session, or the default one without a row", async () => {
    const { client } = fakeClient();
    store = new SessionStore(client);
    await store.start();
    expect(store.current).toMatchObject({
      ready: true, offline: false,
      session: { userId: "u-1", email: "ben.baker@example.com" },
      profile: { displayName: "Ben Baker" },
    });
    // Signed in online: kept for offline use.
    expect(JSON.parse(localStorage.getItem(KEY_OFFLINE_IDENTITY)!).session.userId).toBe("u-1");
    expect(JSON.parse(localStorage.getItem(KEY_OFFLINE_ACCOUNTS)!)).toHaveLength(1);
  });

  it("falls back to the saved identity when the profile cannot be reached", async () => {
    localStorage.setItem(KEY_OFFLINE_IDENTITY, JSON.stringify(saved));
    const { client } = fakeClient({ profile: () => ({ data: null, error: { message: "TypeError: Failed to fetch" } }) });
    store = new SessionStore(client);
    await store.start();
    expect(store.current).toMatchObject({ ready: true, offline: true, offlineChosen: false, profile: { displayName: "Ben B." } });
  });

  it.each([
    ["a network failure with nobody saved", () => ({ data: { session: null }, error: netError() })],
    ["another error", () => ({ data: { session: null }, error: { name: "AuthApiError", message: "bad", status: 400 } })],
    ["no session", () => ({ data: { session: null }, error: null })],
  ])("shows sign-in after %s", async (_, getSession) => {
    const { client } = fakeClient({ getSession });
    store = new SessionStore(client);
    await store.start();
    expect(store.current).toMatchObject({ ready: true, session: null, offline: false });
  });
});

describe("recovery", () => {
  it("returns to online once the profile loads again, and stays offline while it fails", async () => {
    localStorage.setItem(KEY_OFFLINE_IDENTITY, JSON.stringify(saved));
    let reachable = false;
    const { client } = fakeClient({
      profile: () => (reachable ? { data: { display_name: "Ben Baker", role: "Reviewer" }, error: null } : { data: null, error: { message: "Failed to fetch" } }),
    });
    store = new SessionStore(client);
    await store.start();
    await store.recover();
    expect(store.current.offline).toBe(true);
    reachable = true;
    await store.recover();
    expect(store.current).toMatchObject({ offline: false, profile: { displayName: "Ben Baker" } });
  });

  it("clears the session when the backend answers that there is none", async () => {
    localStorage.setItem(KEY_OFFLINE_IDENTITY, JSON.stringify(saved));
    let answer: FakeOptions["getSession"] = () => ({ data: { session: null }, error: netError() });
    const { client } = fakeClient({ getSession: () => answer!() });
    store = new SessionStore(client);
    await store.start();
    expect(store.current.offline).toBe(true);
    answer = () => ({ data: { session: null }, error: null });
    await store.recover();
    expect(store.current).toMatchObject({ offline: false, session: null, profile: null });
  });
});

describe("sign out", () => {
  it.each([
    ["online", false, ["rpc:log_sign_out", "signOut:global"]],
    ["offline after an outage", true, ["signOut:local"]],
  ])("%s", async (_, offline, expected) => {
    localStorage.setItem(KEY_OFFLINE_IDENTITY, JSON.stringify(saved));
    const { client, calls } = fakeClient(offline ? { profile: () => ({ data: null, error: { message: "Failed to fetch" } }) } : {});
    store = new SessionStore(client);
    await store.start();
    await store.signOut();
    expect(calls).toEqual(expected);
    expect(store.current).toMatchObject({ session: null, profile: null, offline: false });
    expect(localStorage.getItem(KEY_OFFLINE_IDENTITY)).toBeNull();
    expect(store.current.accounts).toHaveLength(1);
  });

  it("makes no backend call in chosen offline mode", async () => {
    const { client, calls } = fakeClient({ getSession: () => ({ data: { session: null }, error: null }) });
    store = new SessionStore(client);
    await store.start();
    store.signInOffline(saved);
    expect(store.current).toMatchObject({ offline: true, offlineChosen: true });
    await store.signOut();
    expect(calls).toEqual([]);
  });
});

describe("saving the own profile", () => {
  it("raises no role notice for the own change, and restores the stored role when the save fails", async () => {
    let fail = false;
    const { client } = fakeClient({
      profile: () => ({ data: { display_name: "Ben", role: "Reviewer" }, error: null }),
      upsert: () => ({ error: fail ? { message: "permission denied" } : null }),
    });
    store = new SessionStore(client);
    await store.start();
    const profile = store.current.profile!;
    await store.saveProfile({ ...profile, role: "Engineer" });
    expect(store.current.roleChange).toBeNull();
    expect(localStorage.getItem(roleKey("u-1"))).toBe("Engineer");
    fail = true;
    await expect(store.saveProfile({ ...profile, role: "Designer" })).rejects.toThrow("permission denied");
    expect(localStorage.getItem(roleKey("u-1"))).toBe("Engineer");
  });

  it("refuses without a session", async () => {
    const { client } = fakeClient({ getSession: () => ({ data: { session: null }, error: null }) });
    store = new SessionStore(client);
    await store.start();
    await expect(store.saveProfile(saved.profile)).rejects.toThrow("Sign in before saving your profile.");
    await expect(store.deleteAccount()).rejects.toThrow("Sign in before deleting your account.");
  });
});

it("a remount (start, stop, start) leaves exactly one live session listener", async () => {
  const { client, raw } = fakeClient();
  store = new SessionStore(client);
  const first = store.start();
  store.stop();
  await Promise.all([first, store.start()]);
  expect(store.current.ready).toBe(true);
  expect(raw.auth.onAuthStateChange).toHaveBeenCalledTimes(1);
});
