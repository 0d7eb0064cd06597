// The session store: who is signed in, their profile, and offline mode.
import type { SupabaseClient } from "@supabase/supabase-js";
import { backend, backendMessage, errorText, isNetworkFailure, onSessionRefused, reportOnce, topics } from "../backend";
import { PROFILE_TOO_LONG, isLimitViolation, jpegFromDataUrl, profileProblem } from "../people/fields";
import {
  KEY_OFFLINE_ACCOUNTS,
  KEY_OFFLINE_IDENTITY,
  checkRole,
  defaultProfile,
  profileFromRow,
  readOfflineAccounts,
  readOfflineIdentity,
  readStored,
  roleKey,
  withAccountFirst,
  writeStored,
  type OfflineAccount,
  type Profile,
  type RoleChange,
  type Session,
} from "./model";

export interface SessionState {
  ready: boolean;
  offline: boolean;
  offlineChosen: boolean;
  accounts: OfflineAccount[];
  session: Session | null;
  profile: Profile | null;
  roleChange: RoleChange | null;
  /** Why the user was signed out without asking, for the sign-in screen; null otherwise. */
  notice: string | null;
}

export const RECOVERY_EVERY_MS = 15_000;

/** How long a sign-out waits for the work registered with beforeSignOut. */
export const SIGN_OUT_STEPS_MS = 5_000;

/** Shown on the sign-in screen after the team server ended the session (a sign-out on another device, say). */
export const SESSION_ENDED =
  "You were signed out because this session was ended elsewhere, for example by signing out on another device. Sign in again to go on.";

/**
 * True for an answer that refuses the session (not the network): a 401 or
 * 403 of the server, or no session to send at all.
 */
export function refusesSession(error: unknown): boolean {
  if (!error || typeof error !== "object" || isNetworkFailure(error)) return false;
  const e = error as { name?: unknown; status?: unknown; code?: unknown };
  if (e.name === "AuthSessionMissingError") return true;
  return e.status === 401 || e.status === 403 || e.code === "PGRST301" || e.code === "PGRST303";
}

/** Shown for a code that is wrong, used up or too old. */
export const WRONG_CODE = "Could not sign you in: that code is wrong or has expired. Check it, or send a new code.";

/** True for the backend's answer to a wrong or expired code. */
export function isWrongCode(error: unknown): boolean {
  const e = error as { code?: unknown; message?: unknown } | null;
  if (!e || typeof e !== "object") return false;
  return e.code === "otp_expired" || /token has expired or is invalid/i.test(typeof e.message === "string" ? e.message : "");
}

const PROFILE_COLUMNS = "id, display_name, role, status, avatar_url, skills, languages, domains";

interface AuthUser {
  id: string;
  email?: string | undefined;
}

function sessionOf(user: AuthUser | null | undefined): Session | null {
  if (!user || !user.email) return null;
  return { userId: user.id, email: user.email.trim().toLowerCase() };
}

export class SessionStore {
  private state: SessionState;
  private readonly listeners = new Set<() => void>();
  private readonly client: SupabaseClient | null;
  private started = false;
  private recoveryTimer: ReturnType<typeof setInterval> | null = null;
  private closeProfileChannel: (() => void) | null = null;
  private stops: Array<() => void> = [];
  private readonly signOutSteps = new Set<() => Promise<void>>();
  private runs = 0;
  /** A sign-out or account deletion of this page is under way: the session's end is not news. */
  private endingHere = false;
  private checking: Promise<void> | null = null;
  /**
   * Grows whenever the signed-in user changes and when a sign-out begins. An
   * answer that arrives after it grew belongs to a user who is gone (or to a
   * sign-out in progress) and is dropped.
   */
  private generation = 0;

  constructor(client: SupabaseClient | null = backend()) {
    this.client = client;
    this.state = {
      ready: false,
      offline: false,
      offlineChosen: false,
      accounts: readOfflineAccounts(),
      session: null,
      profile: null,
      roleChange: null,
      notice: null,
    };
  }

  get current(): SessionState {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private set(change: Partial<SessionState>): void {
    const prev = this.state;
    this.state = { ...prev, ...change };
    const s = this.state;
    if ((prev.session?.userId ?? null) !== (s.session?.userId ?? null)) this.generation++;
    if (s.accounts !== prev.accounts) writeStored(KEY_OFFLINE_ACCOUNTS, JSON.stringify(s.accounts));
    if (s.session && s.profile && !s.offline) this.rememberIdentity(s.session, s.profile);
    this.syncRecovery();
    this.syncProfileChannel(prev);
    for (const listener of [...this.listeners]) listener();
  }

  private rememberIdentity(session: Session, profile: Profile): void {
    const account = { session, profile };
    writeStored(KEY_OFFLINE_IDENTITY, JSON.stringify(account));
    const first = this.state.accounts[0];
    if (first && first.session.userId === session.userId && JSON.stringify(first) === JSON.stringify(account)) return;
    const accounts = withAccountFirst(this.state.accounts, account);
    this.state = { ...this.state, accounts };
    writeStored(KEY_OFFLINE_ACCOUNTS, JSON.stringify(accounts));
  }

  /** Restores the stored session, then follows session changes. */
  async start(): Promise<void> {
    if (this.started) return;
    this.started = true;
    const run = ++this.runs;
    const c = this.client;
    if (!c) {
      this.set({ ready: true });
      return;
    }
    try {
      const { data, error } = await c.auth.getSession();
      const session = sessionOf(data.session?.user);
      if (session) await this.loadProfile(session);
      else if (error && isNetworkFailure(error)) this.fallBackOffline(null);
      else if (!error) this.set({ session: null, profile: null, offline: false });
    } catch (error) {
      if (isNetworkFailure(error)) this.fallBackOffline(null);
    }
    // Stopped meanwhile (a remount): the newer start owns the listeners.
    if (run !== this.runs || !this.started) return;
    this.set({ ready: true });

    const { data } = c.auth.onAuthStateChange((event, authSession) => {
      const session = sessionOf(authSession?.user);
      // Profile loads make backend calls; run them outside the auth callback.
      setTimeout(() => {
        if (this.state.offlineChosen) return;
        if (session) {
          if (event === "INITIAL_SESSION" || event === "TOKEN_REFRESHED") {
            if (this.state.session?.userId === session.userId && this.state.profile) return;
          }
          void this.loadProfile(session);
        } else if (event !== "INITIAL_SESSION") {
          // A session that ends without this page asking (its refresh refused) ended elsewhere.
          const news = event === "SIGNED_OUT" && !this.endingHere && this.state.session !== null && !this.state.offline;
          if (news) writeStored(KEY_OFFLINE_IDENTITY, null);
          this.set({ session: null, profile: null, offline: false, ...(news ? { notice: SESSION_ENDED } : {}) });
        }
      }, 0);
    });
    this.stops.push(() => data.subscription.unsubscribe());

    const onFocus = () => {
      const s = this.state;
      if (s.session && !s.offline) void this.loadProfile(s.session, { quiet: true });
    };
    const onOnline = () => void this.recover();
    window.addEventListener("focus", onFocus);
    window.addEventListener("online", onOnline);
    // A request refused for its session: find out whether the session is over.
    this.stops.push(onSessionRefused(() => void this.checkSession()));
    this.stops.push(() => window.removeEventListener("focus", onFocus));
    this.stops.push(() => window.removeEventListener("online", onOnline));
  }

  stop(): void {
    this.started = false;
    for (const stop of this.stops) stop();
    this.stops = [];
    if (this.recoveryTimer !== null) clearInterval(this.recoveryTimer);
    this.recoveryTimer = null;
    this.closeProfileChannel?.();
    this.closeProfileChannel = null;
  }

  private async fetchProfileRow(userId: string): Promise<Record<string, unknown> | null> {
    const c = this.client!;
    const { data, error, status } = await c.from("profiles").select(PROFILE_COLUMNS).eq("id", userId).maybeSingle();
    if (error) throw Object.assign(error, { status });
    return (data as Record<string, unknown> | null) ?? null;
  }

  /**
   * Loads the profile of `session`; a failed request falls back to offline
   * mode, unless `quiet` (a reload of the signed-in user's own profile). The
   * answer is dropped when the user changed or a sign-out began meanwhile.
   */
  async loadProfile(session: Session, opts: { quiet?: boolean } = {}): Promise<boolean> {
    const generation = this.generation;
    let row: Record<string, unknown> | null;
    try {
      row = await this.fetchProfileRow(session.userId);
    } catch (error) {
      if (generation !== this.generation) return false;
      // A refused session is not a lost connection: the user is signed out, and told why.
      if (refusesSession(error) && (await this.sessionGone())) {
        if (generation === this.generation) await this.endedElsewhere();
        return false;
      }
      if (!opts.quiet && generation === this.generation) this.fallBackOffline(session);
      return false;
    }
    if (generation !== this.generation) return false;
    if (opts.quiet && this.state.session?.userId !== session.userId) return false;
    this.applyProfile(session, row ? profileFromRow(row) : defaultProfile(session.email), {
      offline: false,
      offlineChosen: false,
    });
    return true;
  }

  private applyProfile(session: Session, profile: Profile, extra: Partial<SessionState> = {}): void {
    const change = checkRole(session.userId, profile.role);
    this.set({ session, profile, ...extra, ...(change ? { roleChange: change } : {}) });
  }

  /** Whether the server says this page's session is over (a failure to ask it says nothing). */
  private async sessionGone(): Promise<boolean> {
    try {
      const { error } = await this.client!.auth.getUser();
      return refusesSession(error);
    } catch {
      return false;
    }
  }

  /** Finds out, once at a time, whether a refused request means the session is over; then signs out here. */
  private checkSession(): Promise<void> {
    const s = this.state;
    if (!s.session || s.offline || s.offlineChosen || this.endingHere || !this.client) return Promise.resolve();
    const generation = this.generation;
    this.checking ??= this.sessionGone()
      .then((gone) => (gone && generation === this.generation ? this.endedElsewhere() : undefined))
      .finally(() => (this.checking = null));
    return this.checking;
  }

  /**
   * The server ended this session (a sign-out on another device): this
   * device signs out as a sign-out does, without telling the server again,
   * and the sign-in screen says why.
   */
  private async endedElsewhere(): Promise<void> {
    this.generation++;
    this.endingHere = true;
    try {
      await this.client?.auth.signOut({ scope: "local" }).catch(() => undefined);
    } finally {
      this.endingHere = false;
    }
    writeStored(KEY_OFFLINE_IDENTITY, null);
    this.set({ session: null, profile: null, offline: false, offlineChosen: false, notice: SESSION_ENDED });
  }

  private fallBackOffline(session: Session | null): void {
    const saved = readOfflineIdentity();
    const chosen = session ?? saved?.session ?? null;
    if (!chosen) return;
    const profile = saved && saved.session.userId === chosen.userId ? saved.profile : defaultProfile(chosen.email);
    this.set({ session: chosen, profile, offline: true });
  }

  private syncRecovery(): void {
    const want = this.state.offline && !this.state.offlineChosen && this.started;
    if (want && this.recoveryTimer === null) {
      this.recoveryTimer = setInterval(() => void this.recover(), RECOVERY_EVERY_MS);
    } else if (!want && this.recoveryTimer !== null) {
      clearInterval(this.recoveryTimer);
      this.recoveryTimer = null;
    }
  }

  private syncProfileChannel(prev: SessionState): void {
    const s = this.state;
    const wantUser = s.session && !s.offline ? s.session.userId : null;
    const hadUser = prev.session && !prev.offline ? prev.session.userId : null;
    if (wantUser === hadUser && (this.closeProfileChannel !== null) === (wantUser !== null)) return;
    this.closeProfileChannel?.();
    this.closeProfileChannel = null;
    if (!wantUser) return;
    const userId = wantUser;
    // Profiles change on one topic for everyone; the user's own is picked out.
    this.closeProfileChannel =
      topics()?.listen("profile-changes", {
        broadcast: (event, payload) => {
          const row = payload.record as Record<string, unknown> | null | undefined;
          if (event !== "UPDATE" || !row || row.id !== userId) return;
          const s2 = this.state;
          if (!s2.session || s2.session.userId !== userId || s2.offline) return;
          this.applyProfile(s2.session, profileFromRow(row));
        },
      }) ?? null;
  }

  /** One recovery attempt while the backend was lost. */
  async recover(): Promise<void> {
    const s = this.state;
    if (!s.offline || s.offlineChosen || !this.client) return;
    const generation = this.generation;
    const current = () => generation === this.generation && this.state.offline && !this.state.offlineChosen;
    let error: unknown;
    let session: Session | null = null;
    try {
      const result = await this.client.auth.getSession();
      error = result.error;
      session = sessionOf(result.data.session?.user);
    } catch (e) {
      error = e;
    }
    if (!current()) return;
    if (!session) {
      if (!error) this.set({ offline: false, session: null, profile: null });
      else if (!isNetworkFailure(error)) this.set({ offline: false });
      return;
    }
    let row: Record<string, unknown> | null;
    try {
      row = await this.fetchProfileRow(session.userId);
    } catch {
      return; // Still unreachable; the next attempt follows.
    }
    if (!current()) return;
    this.applyProfile(session, row ? profileFromRow(row) : defaultProfile(session.email), { offline: false });
  }

  /** Sends a one-time code, creating the account for a new address. */
  async requestCode(email: string): Promise<void> {
    const c = this.requireClient("Could not send a code.");
    if (this.state.notice) this.set({ notice: null });
    const { error } = await c.auth.signInWithOtp({ email, options: { shouldCreateUser: true } });
    if (error) throw new Error(backendMessage(error, "Could not send a code."));
  }

  /**
   * Checks the code and signs in. A wrong or expired code fails with
   * WRONG_CODE; a profile that cannot be read then leaves the user in
   * offline mode with the new session, as after any failed profile load.
   */
  async verifyCode(email: string, code: string): Promise<void> {
    const c = this.requireClient("Could not sign you in.");
    const { data, error } = await c.auth.verifyOtp({ email, token: code, type: "email" });
    if (error) throw new Error(isWrongCode(error) ? WRONG_CODE : backendMessage(error, "Could not sign you in."));
    const session = sessionOf(data.user);
    if (!session) throw new Error("Sign-in did not return an account.");
    await this.loadProfile(session);
  }

  signInOffline(account: OfflineAccount): void {
    this.set({ session: account.session, profile: account.profile, offline: true, offlineChosen: true, notice: null });
  }

  forgetAccount(userId: string): void {
    this.set({ accounts: this.state.accounts.filter((a) => a.session.userId !== userId) });
  }

  dismissRoleChange(): void {
    this.set({ roleChange: null });
  }

  /**
   * Registers work to finish while the user is still signed in, before a
   * sign-out ends the session (at most SIGN_OUT_STEPS_MS for all of it).
   * Returns the function that removes it again.
   */
  beforeSignOut(step: () => Promise<void>): () => void {
    this.signOutSteps.add(step);
    return () => void this.signOutSteps.delete(step);
  }

  /**
   * Signs out. It always finishes on this computer (offline identity removed,
   * sign-in shown), whatever the network says: a backend that cannot be
   * reached still leaves this device signed out.
   */
  async signOut(): Promise<void> {
    const s = this.state;
    this.generation++;
    this.endingHere = true;
    try {
      await this.signOutHere(s);
    } finally {
      this.endingHere = false;
    }
  }

  private async signOutHere(s: SessionState): Promise<void> {
    const c = this.client;
    const steps = [...this.signOutSteps].map((step) => step().catch(() => undefined));
    let waited: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([Promise.all(steps), new Promise((r) => (waited = setTimeout(r, SIGN_OUT_STEPS_MS)))]);
    clearTimeout(waited);
    if (!s.offlineChosen && c) {
      try {
        if (!s.offline) {
          await c.rpc("log_sign_out").then(
            () => undefined,
            () => undefined,
          );
          const { error } = await c.auth.signOut({ scope: "global" });
          // The client keeps its session when the backend could not be told.
          if (error) await c.auth.signOut({ scope: "local" });
        } else {
          await c.auth.signOut({ scope: "local" });
        }
      } catch (error) {
        reportOnce("Signing out at the team server failed:", error);
      }
    }
    writeStored(KEY_OFFLINE_IDENTITY, null);
    this.set({ session: null, profile: null, offline: false, offlineChosen: false });
  }

  /**
   * Saves the own profile (photo upload first when it is a new inline image).
   * Fields past the backend's limits fail with the form's own sentence.
   */
  async saveProfile(profile: Profile): Promise<void> {
    const session = this.state.session;
    if (!session) throw new Error("Sign in before saving your profile.");
    const problem = profileProblem(profile);
    if (problem) throw new Error(problem);
    const c = this.requireClient("Could not save your profile.");
    const generation = this.generation;
    let avatarUrl = profile.avatarUrl;
    if (avatarUrl && avatarUrl.startsWith("data:")) {
      const path = `${session.userId}/avatar.jpg`;
      const up = await c.storage.from("avatars").upload(path, jpegFromDataUrl(avatarUrl), { upsert: true, contentType: "image/jpeg" });
      if (up.error) throw new Error(backendMessage(up.error, "Could not save your profile."));
      avatarUrl = `${c.storage.from("avatars").getPublicUrl(path).data.publicUrl}?v=${Date.now()}`;
    }
    const key = roleKey(session.userId);
    const previousRole = readStored(key);
    writeStored(key, profile.role);
    const row = {
      id: session.userId,
      display_name: profile.displayName,
      role: profile.role,
      status: profile.status,
      avatar_url: avatarUrl,
      skills: profile.skills,
      languages: profile.languages,
      domains: profile.domains,
      updated_at: new Date().toISOString(),
    };
    const { error } = await c.from("profiles").upsert(row, { onConflict: "id" });
    if (error) {
      writeStored(key, previousRole);
      throw new Error(isLimitViolation(error) ? PROFILE_TOO_LONG : backendMessage(error, "Could not save your profile."));
    }
    // Signed out meanwhile: the saved row is not this screen's any more.
    if (generation !== this.generation) return;
    this.applyProfile(session, { ...profile, avatarUrl });
  }

  /**
   * Deletes the account at the backend, then the files it returns (the
   * backend makes them unreadable at once and lets the ending session remove
   * them), then everything kept here.
   */
  async deleteAccount(): Promise<void> {
    const session = this.state.session;
    if (!session) throw new Error("Sign in before deleting your account.");
    const c = this.requireClient("Could not delete your account.");
    const { data, error } = await c.rpc("delete_own_account");
    if (error) throw new Error(backendMessage(error, "Could not delete your account.", "safety"));
    this.endingHere = true;
    const byBucket = new Map<string, string[]>();
    for (const item of Array.isArray(data) ? (data as Array<{ bucket?: unknown; path?: unknown }>) : []) {
      if (typeof item.bucket !== "string" || typeof item.path !== "string") continue;
      byBucket.set(item.bucket, [...(byBucket.get(item.bucket) ?? []), item.path]);
    }
    for (const [bucket, paths] of byBucket) {
      const removed = await c.storage
        .from(bucket)
        .remove(paths)
        .catch((e: unknown) => ({ error: e }));
      if (removed.error) console.error(`Could not remove files from ${bucket}:`, errorText(removed.error));
    }
    writeStored(`tallowin.unread.${session.userId}`, null);
    writeStored(KEY_OFFLINE_IDENTITY, null);
    await c.auth.signOut({ scope: "local" }).catch(() => undefined);
    this.endingHere = false;
    this.set({
      accounts: this.state.accounts.filter((a) => a.session.userId !== session.userId),
      session: null,
      profile: null,
      offline: false,
      offlineChosen: false,
    });
  }

  private requireClient(fallback: string): SupabaseClient {
    if (!this.client) throw new Error(fallback);
    return this.client;
  }
}
