// Session, profile and what the interface keeps about them on this computer.
import { ownAvatarUrl } from "../backend/avatars";

export interface Session {
  userId: string;
  email: string;
}

export interface Profile {
  displayName: string;
  role: string;
  status: string;
  avatarUrl: string | null;
  skills: string[];
  languages: string[];
  domains: string[];
}

export interface OfflineAccount {
  session: Session;
  profile: Profile;
}

export interface RoleChange {
  from: string;
  to: string;
}

export const ROLES = ["Leadership", "AI trainer", "Reviewer", "Engineer", "Designer", "Operations"] as const;
export const LEAD_ROLE = "Leadership";

export const KEY_OFFLINE_IDENTITY = "tallowin.offline-identity";
export const KEY_OFFLINE_ACCOUNTS = "tallowin.offline-accounts";
export const KEY_NAV_EXPANDED = "tallowin.nav-expanded";
export const KEY_THEME = "tallowin.theme";
export const roleKey = (userId: string) => `tallowin.role.${userId}`;

/** The display name made from an e-mail address: "mary_ann.lee@x" → "Mary Ann Lee". */
export function nameFromEmail(email: string): string {
  const local = email.split("@")[0] ?? "";
  return local
    .replace(/[._-]+/g, " ")
    .trim()
    .split(" ")
    .filter((word) => word.length > 0)
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(" ");
}

export function defaultProfile(email: string): Profile {
  return { displayName: nameFromEmail(email), role: "", status: "", avatarUrl: null, skills: [], languages: [], domains: [] };
}

const text = (v: unknown) => (typeof v === "string" ? v : "");
const list = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

/** A `profiles` row as a profile; missing values read as empty. */
export function profileFromRow(row: Record<string, unknown>): Profile {
  return {
    displayName: text(row.display_name),
    role: text(row.role),
    status: text(row.status),
    avatarUrl: ownAvatarUrl(row.avatar_url),
    skills: list(row.skills),
    languages: list(row.languages),
    domains: list(row.domains),
  };
}

/** A profile read back from local storage, or null when it has the wrong shape. */
function profileFromJson(v: unknown): Profile | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  if (typeof o.displayName !== "string") return null;
  return {
    displayName: o.displayName,
    role: text(o.role),
    status: text(o.status),
    avatarUrl: ownAvatarUrl(o.avatarUrl),
    skills: list(o.skills),
    languages: list(o.languages),
    domains: list(o.domains),
  };
}

export function accountFromJson(v: unknown): OfflineAccount | null {
  if (!v || typeof v !== "object") return null;
  const o = v as { session?: unknown; profile?: unknown };
  const s = o.session as { userId?: unknown; email?: unknown } | undefined;
  if (!s || typeof s.userId !== "string" || !s.userId) return null;
  const profile = profileFromJson(o.profile);
  if (!profile) return null;
  return { session: { userId: s.userId, email: text(s.email) }, profile };
}

// Local storage: a failed read or unexpected content gives the empty value,
// a failed write is ignored.
export function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // Storage full or disabled.
  }
}

function readJson(key: string): unknown {
  const raw = readStored(key);
  if (raw === null) return null;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return null;
  }
}

export function readOfflineIdentity(): OfflineAccount | null {
  return accountFromJson(readJson(KEY_OFFLINE_IDENTITY));
}

export function readOfflineAccounts(): OfflineAccount[] {
  const raw = readJson(KEY_OFFLINE_ACCOUNTS);
  const accounts = Array.isArray(raw) ? raw.map(accountFromJson).filter((a): a is OfflineAccount => a !== null) : [];
  const identity = readOfflineIdentity();
  if (identity && !accounts.some((a) => a.session.userId === identity.session.userId)) accounts.unshift(identity);
  return accounts;
}

/** `accounts` with `account` first and no older entry of the same user. */
export function withAccountFirst(accounts: OfflineAccount[], account: OfflineAccount): OfflineAccount[] {
  return [account, ...accounts.filter((a) => a.session.userId !== account.session.userId)];
}

/**
 * Records the role seen for a user and returns the change from the role seen
 * before, or null (also when none was stored: the first profile loaded).
 */
export function checkRole(userId: string, role: string): RoleChange | null {
  const stored = readStored(roleKey(userId));
  writeStored(roleKey(userId), role);
  if (stored === null || stored === role) return null;
  return { from: stored, to: role };
}

export function roleChangeNotice(change: RoleChange): { title: string; body: string } {
  if (change.to === LEAD_ROLE) {
    return {
      title: "You're now in Leadership",
      body: "An admin gave you the Leadership role. LeadDesk is now in the sidebar.",
    };
  }
  if (change.from === LEAD_ROLE) {
    return {
      title: "Leadership role removed",
      body: change.to ? `Your role is now ${change.to}. LeadDesk is no longer available.` : "LeadDesk is no longer available.",
    };
  }
  return {
    title: "Your role changed",
    body: change.to ? `Your role is now ${change.to}.` : "Your role was cleared.",
  };
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The address to send a code to, trimmed and lower-cased, or null when invalid. */
export function normaliseEmail(input: string): string | null {
  const email = input.trim().toLowerCase();
  return EMAIL.test(email) ? email : null;
}

/** What the code field keeps of typed text: digits only, at most six. */
export function codeInput(input: string): string {
  return input.replace(/\D/g, "").slice(0, 6);
}

/** Initials where a picture is missing. */
export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  const picked = words.length >= 2 ? (words[0]![0] ?? "") + (words[1]![0] ?? "") : (words[0] ?? "").slice(0, 2);
  return picked.toUpperCase();
}

/** A badge count: the number, or "9+" above 9. */
export function badgeCount(n: number): string {
  return n > 9 ? "9+" : String(n);
}
