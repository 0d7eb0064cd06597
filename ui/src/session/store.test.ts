import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SupabaseClient } from "@supabase/supabase-js";
import { KEY_OFFLINE_ACCOUNTS, KEY_OFFLINE_IDENTITY, defaultProfile, roleKey } from "./model";
import { PROFILE_TOO_LONG } from "../people/fields";
import { watchRefusals } from "../backend/refusals";
import { SESSION_ENDED, SIGN_OUT_STEPS_MS, SessionStore, WRONG_CODE } from "./store";

const USER = { id: "u-1", email: "Ben.Baker@example.com" };
const netError = () => Object.assign(new Error("Failed to fetch"), { name: "AuthRetryableFetchError", status: 0 });

type Answer<T> = T | Promise<T>;

interface FakeOptions {
  getSession?: () => { data: { session: { user: typeof USER } | null }; error: unknown };
  profile?: (userId: string) => Answer<{ data: Record<string, unknown> | null; error: unknown }>;
  upsert?: () => { error: unknown };
  signOut?: (scope: string) => { error: unknown };
  verify?: () => { data: { user: { id: string; email: string } | null }; error: unknown };
  rpc?: (name: string) => { data: unknown; error: unknown };
  getUser?: () => { data: { user: typeof USER | null }; error: unknown };
}

function fakeClient(opts: FakeOptions = {}) {
  const calls: string[] = [];
  let userId = "";
  const query = {
    select: () => query,
    eq: (_: string, id: string) => ((userId = id), query),
    maybeSingle: async () => (opts.profile ?? (() => ({ data: null, error: null })))(userId),
    upsert: async () => (opts.upsert ?? (() => ({ error: null })))(),
  };
  let onAuth: (event: string, session: { user: typeof USER } | null) => void = () => {};
  const client = {
    auth: {
      getUser: vi.fn(async () => (opts.getUser ?? (() => ({ data: { user: USER }, error: null })))()),
      getSession: vi.fn(async () => (opts.getSession ?? (() => ({ data: { session: { user: USER } }, error: null })))()),
      onAuthStateChange: vi.fn((listener: typeof onAuth) => {
        onAuth = listener;
        return { data: { subscription: { unsubscribe: () => {} } } };
      }),
      signOut: vi.fn(async ({ scope }: { scope: string }) => {
        calls.push(`signOut:${scope}`);
        return (opts.signOut ?? (() => ({ error: null })))(scope);
      }),
      verifyOtp: vi.fn(async () => (opts.verify ?? (() => ({ data: { user: USER }, error: null })))()),
    },
    from: vi.fn(() => query),
    rpc: vi.fn(async (name: string) => {
      calls.push(`rpc:${name}`);
      return (opts.rpc ?? (() => ({ data: null, error: null })))(name);
    }),
    storage: {
      from: (bucket: string) => ({
        remove: async (paths: string[]) => {
          calls.push(`remove:${bucket}:${paths.join(",")}`);
          return { data: [], error: null };
        },
      }),
    },
    channel: vi.fn(),
    removeChannel: vi.fn(),
  };
  return { client: client as unknown as SupabaseClient, calls, raw: client, authEvent: (event: string) => onAuth(event, null) };
}

/** A promise settled from outside. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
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
      ready: true,
      offline: false,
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

describe("a session ended elsewhere", () => {
  const ended = () => ({ data: { user: null }, error: { name: "AuthApiError", status: 403, code: "session_not_found", message: "Session not found" } });
  const refused = () => ({ data: null, error: { code: "PGRST301", message: "JWT session has ended" } });

  it("signs this device out at restore with the sentence, where a lost connection would go offline", async () => {
    localStorage.setItem(KEY_OFFLINE_IDENTITY, JSON.stringify(saved));
    const { client, calls } = fakeClient({ profile: refused, getUser: ended });
    store = new SessionStore(client);
    await store.start();
    expect(store.current).toMatchObject({ ready: true, session: null, offline: false, notice: SESSION_ENDED });
    expect(calls).toEqual(["signOut:local"]);
    expect(localStorage.getItem(KEY_OFFLINE_IDENTITY)).toBeNull();
    expect(store.current.accounts.map((a) => a.session.userId)).toEqual(["u-1"]);
  });

  it("signs out once a refused request turns out to be an ended session, not for a token that was only out of date", async () => {
    let getUser: FakeOptions["getUser"] = () => ({ data: { user: USER }, error: null });
    const { client } = fakeClient({ getUser: () => getUser!() });
    store = new SessionStore(client);
    await store.start();
    const request = watchRefusals(async () => new Response("{}", { status: 401 }));
    await request("https://team.example/rest/v1/messages");
    await vi.waitFor(() => expect(client.auth.getUser).toHaveBeenCalledTimes(1));
    expect(store.current.session?.userId).toBe("u-1");

    getUser = ended;
    await request("https://team.example/storage/v1/object/chat-files/x");
    await vi.waitFor(() => expect(store!.current.notice).toBe(SESSION_ENDED));
    expect(store.current.session).toBeNull();
  });

  it("tells why when the client itself drops a session the server refused to renew", async () => {
    const fake = fakeClient();
    store = new SessionStore(fake.client);
    await store.start();
    fake.authEvent("SIGNED_OUT");
    await vi.waitFor(() => expect(store!.current).toMatchObject({ session: null, notice: SESSION_ENDED }));

    // The user's own sign-out says nothing.
    const own = fakeClient();
    const mine = new SessionStore(own.client);
    await mine.start();
    await mine.signOut();
    own.authEvent("SIGNED_OUT");
    await new Promise((r) => setTimeout(r, 0));
    expect(mine.current).toMatchObject({ session: null, notice: null });
    mine.stop();
  });
});

describe("recovery", () => {
  it("returns to online once the profile loads again, and stays offline while it fails", async () => {
    localStorage.setItem(KEY_OFFLINE_IDENTITY, JSON.stringify(saved));
    let reachable = false;
    const { client } = fakeClient({
      profile: () =>
        reachable ? { data: { display_name: "Ben Baker", role: "Reviewer" }, error: null } : { data: null, error: { message: "Failed to fetch" } },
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

describe("late answers", () => {
  it("a profile reload still in flight when the user signs out does not sign them back in", async () => {
    let late: ReturnType<typeof deferred<{ data: Record<string, unknown> | null; error: unknown }>> | null = null;
    const { client } = fakeClient({
      profile: () => (late ? late.promise : { data: { display_name: "Ben", role: "Reviewer" }, error: null }),
    });
    store = new SessionStore(client);
    await store.start();
    late = deferred();
    const reload = store.loadProfile(store.current.session!, { quiet: true });
    await store.signOut();
    late.resolve({ data: { display_name: "Ben again", role: "Reviewer" }, error: null });
    await reload;
    expect(store.current).toMatchObject({ session: null, profile: null });
    expect(localStorage.getItem(KEY_OFFLINE_IDENTITY)).toBeNull();
  });

  it("an old user's reload finishing after another account signed in is dropped", async () => {
    const answers = new Map<string, ReturnType<typeof deferred<{ data: Record<string, unknown> | null; error: unknown }>>>();
    const { client } = fakeClient({
      profile: (id) => {
        const answer = deferred<{ data: Record<string, unknown> | null; error: unknown }>();
        answers.set(id, answer);
        return answer.promise;
      },
      verify: () => ({ data: { user: { id: "u-2", email: "cleo@example.com" } }, error: null }),
    });
    store = new SessionStore(client);
    const started = store.start();
    await vi.waitFor(() => expect(answers.get("u-1")).toBeDefined());
    answers.get("u-1")!.resolve({ data: { display_name: "Ben" }, error: null });
    await started;
    const oldReload = store.loadProfile(store.current.session!, { quiet: true });
    const oldAnswer = answers.get("u-1")!;
    await store.signOut();
    const signedIn = store.verifyCode("cleo@example.com", "123456");
    await vi.waitFor(() => expect(answers.get("u-2")).toBeDefined());
    answers.get("u-2")!.resolve({ data: { display_name: "Cleo" }, error: null });
    await signedIn;
    oldAnswer.resolve({ data: { display_name: "Ben" }, error: null });
    await oldReload;
    expect(store.current).toMatchObject({ session: { userId: "u-2" }, profile: { displayName: "Cleo" } });
    expect(JSON.parse(localStorage.getItem(KEY_OFFLINE_IDENTITY)!).session.userId).toBe("u-2");
  });

  it("a recovery answer arriving after a sign-out is dropped", async () => {
    localStorage.setItem(KEY_OFFLINE_IDENTITY, JSON.stringify(saved));
    let answer: ReturnType<typeof deferred<{ data: Record<string, unknown> | null; error: unknown }>> | null = null;
    const { client } = fakeClient({
      profile: () => (answer ? answer.promise : { data: null, error: { message: "Failed to fetch" } }),
    });
    store = new SessionStore(client);
    await store.start();
    expect(store.current.offline).toBe(true);
    answer = deferred();
    const recovery = store.recover();
    await vi.waitFor(() => expect(client.from).toHaveBeenCalledTimes(2));
    await store.signOut();
    answer.resolve({ data: { display_name: "Ben" }, error: null });
    await recovery;
    expect(store.current).toMatchObject({ session: null, offline: false });
  });
});

describe("signing in with a code", () => {
  it("says a wrong or expired code in its own words", async () => {
    const { client } = fakeClient({
      getSession: () => ({ data: { session: null }, error: null }),
      verify: () => ({ data: { user: null }, error: { name: "AuthApiError", status: 403, code: "otp_expired", message: "Token has expired or is invalid" } }),
    });
    store = new SessionStore(client);
    await store.start();
    await expect(store.verifyCode("ben@example.com", "000000")).rejects.toThrow(WRONG_CODE);
  });

  it("falls back to offline mode with the new session when the profile cannot be read", async () => {
    const { client } = fakeClient({
      getSession: () => ({ data: { session: null }, error: null }),
      profile: () => ({ data: null, error: { message: "Failed to fetch" } }),
    });
    store = new SessionStore(client);
    await store.start();
    await store.verifyCode("ben.baker@example.com", "123456");
    expect(store.current).toMatchObject({
      offline: true,
      offlineChosen: false,
      session: { userId: "u-1" },
      profile: { displayName: "Ben Baker" },
    });
  });
});

describe("sign out", () => {
  // Sign-out always finishes here, whatever the backend answers.
  it.each([
    ["online", false, null, ["rpc:log_sign_out", "signOut:global"]],
    ["offline after an outage", true, null, ["signOut:local"]],
    ["online, with the backend out of reach", false, netError(), ["rpc:log_sign_out", "signOut:global", "signOut:local"]],
    ["offline, with the backend out of reach", true, netError(), ["signOut:local"]],
  ])("%s", async (_, offline, signOutError, expected) => {
    localStorage.setItem(KEY_OFFLINE_IDENTITY, JSON.stringify(saved));
    const { client, calls } = fakeClient({
      signOut: () => ({ error: signOutError }),
      ...(offline ? { profile: () => ({ data: null, error: { message: "Failed to fetch" } }) } : {}),
    });
    store = new SessionStore(client);
    await store.start();
    await store.signOut();
    expect(calls).toEqual(expected);
    expect(store.current).toMatchObject({ session: null, profile: null, offline: false });
    expect(localStorage.getItem(KEY_OFFLINE_IDENTITY)).toBeNull();
    expect(store.current.accounts).toHaveLength(1);
  });

  it("finishes the registered work while still signed in, and waits no longer than its limit", async () => {
    const { client, calls } = fakeClient();
    store = new SessionStore(client);
    await store.start();
    const last = deferred<void>();
    store.beforeSignOut(async () => {
      await last.promise;
      calls.push("last write");
    });
    const remove = store.beforeSignOut(async () => void calls.push("removed step"));
    remove();
    const out = store.signOut();
    last.resolve();
    await out;
    expect(calls).toEqual(["last write", "rpc:log_sign_out", "signOut:global"]);

    vi.useFakeTimers();
    try {
      store.beforeSignOut(() => new Promise(() => {}));
      const stuck = store.signOut();
      await vi.advanceTimersByTimeAsync(SIGN_OUT_STEPS_MS);
      await stuck;
      expect(store.current.session).toBeNull();
    } finally {
      vi.useRealTimers();
    }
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

  it("refuses fields past the backend's limits with its own sentence, before any call", async () => {
    const { client, raw } = fakeClient({
      upsert: () => ({ error: { code: "23514", message: 'new row violates check constraint "profiles_status_at_most_80"' } }),
    });
    store = new SessionStore(client);
    await store.start();
    const profile = store.current.profile!;
    await expect(store.saveProfile({ ...profile, languages: ["x".repeat(81)] })).rejects.toThrow("Keep each language to 80 characters.");
    expect(raw.from).toHaveBeenCalledTimes(1);
    await expect(store.saveProfile({ ...profile, status: "ok" })).rejects.toThrow(PROFILE_TOO_LONG);
  });

  it("refuses without a session", async () => {
    const { client } = fakeClient({ getSession: () => ({ data: { session: null }, error: null }) });
    store = new SessionStore(client);
    await store.start();
    await expect(store.saveProfile(saved.profile)).rejects.toThrow("Sign in before saving your profile.");
    await expect(store.deleteAccount()).rejects.toThrow("Sign in before deleting your account.");
  });
});

describe("deleting the account", () => {
  it("deletes the account first and then the files it returns, per bucket", async () => {
    const { client, calls } = fakeClient({
      rpc: (name) => ({
        data:
          name === "delete_own_account"
            ? [
                { bucket: "avatars", path: "u-1/avatar.jpg" },
                { bucket: "chat-files", path: "c/1" },
                { bucket: "chat-files", path: "c/2" },
              ]
            : null,
        error: null,
      }),
    });
    store = new SessionStore(client);
    await store.start();
    await store.deleteAccount();
    expect(calls).toEqual(["rpc:delete_own_account", "remove:avatars:u-1/avatar.jpg", "remove:chat-files:c/1,c/2", "signOut:local"]);
    expect(store.current).toMatchObject({ session: null, accounts: [] });
  });

  it("removes nothing when the deletion fails", async () => {
    const { client, calls } = fakeClient({ rpc: () => ({ data: null, error: { message: "permission denied" } }) });
    store = new SessionStore(client);
    await store.start();
    await expect(store.deleteAccount()).rejects.toThrow("permission denied");
    expect(calls).toEqual(["rpc:delete_own_account"]);
    expect(store.current.session).not.toBeNull();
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
