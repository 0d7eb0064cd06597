// The user directory and the rules that sort and describe its entries.
import type { SupabaseClient } from "@supabase/supabase-js";
import { readRange } from "../backend/pages";
import { ROLES, LEAD_ROLE, profileFromRow, type Profile } from "../session/model";

export interface DirectoryEntry extends Profile {
  id: string;
  isAdmin: boolean;
}

export type RoleFilter = "all" | "none" | (typeof ROLES)[number];

export const ROLE_FILTERS: Array<{ id: RoleFilter; label: string }> = [
  { id: "all", label: "All" },
  ...ROLES.map((role) => ({ id: role, label: role })),
  { id: "none", label: "No role yet" },
];

export function matchesFilter(entry: { role: string }, filter: RoleFilter): boolean {
  if (filter === "all") return true;
  if (filter === "none") return !(ROLES as readonly string[]).includes(entry.role);
  return entry.role === filter;
}

/** Sections of the "All" view: one per filter other than "all", empty ones left out. */
export function sections<T extends { role: string }>(entries: T[]): Array<{ filter: RoleFilter; label: string; entries: T[] }> {
  return ROLE_FILTERS.filter((f) => f.id !== "all")
    .map((f) => ({ filter: f.id, label: f.label, entries: entries.filter((e) => matchesFilter(e, f.id)) }))
    .filter((s) => s.entries.length > 0);
}

/**
 * The first `limit` entries of the sections in all, each with its section in
 * order; a section left with no entry to show is left out. The sections keep
 * their whole `entries`, so their counts stay true.
 */
export function firstOfSections<S extends { entries: unknown[] }>(all: S[], limit: number): Array<{ section: S; shown: S["entries"] }> {
  const out: Array<{ section: S; shown: S["entries"] }> = [];
  let left = limit;
  for (const section of all) {
    if (left <= 0) break;
    const shown = section.entries.slice(0, left) as S["entries"];
    left -= shown.length;
    out.push({ section, shown });
  }
  return out;
}

const ACCENTS = ["violet", "green", "indigo", "blue", "amber", "red"] as const;
export type Accent = (typeof ACCENTS)[number];

export function accentOf(userId: string): Accent {
  let h = 0;
  for (let i = 0; i < userId.length; i++) h = (Math.imul(h, 31) + userId.charCodeAt(i)) >>> 0;
  return ACCENTS[h % 6]!;
}

/** Initials on a card: first letters of the first two words, else the first character, or "?". */
export function cardInitials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length >= 2) return (words[0]![0]! + words[1]![0]!).toUpperCase();
  const first = words[0]?.[0];
  return first ? first.toUpperCase() : "?";
}

/** Whether the leadership chat button shows on `entry`'s card. */
export function canStartLeaderChat(viewer: { id: string; role: string }, entry: { id: string; role: string }): boolean {
  return viewer.role === LEAD_ROLE && entry.id !== viewer.id && entry.role === LEAD_ROLE;
}

/** Everyone, in name order, page by page: a hosted project answers 1,000 rows at most. */
export async function loadDirectory(c: SupabaseClient): Promise<DirectoryEntry[]> {
  const [profiles, admins] = await Promise.all([
    readRange<Record<string, unknown>>((from, to) =>
      c.from("profiles").select("id, display_name, role, status, avatar_url, skills, languages, domains").order("display_name").order("id").range(from, to),
    ).then(
      (data) => ({ data, error: null }),
      (error: { message?: string }) => ({ data: null, error }),
    ),
    c.rpc("list_admin_ids").then(
      (r) => r,
      () => ({ data: null, error: new Error("failed") }),
    ),
  ]);
  if (profiles.error) throw new Error(profiles.error.message || "Could not load users.");
  const adminIds = new Set(!admins.error && Array.isArray(admins.data) ? (admins.data as unknown[]).map(String) : []);
  return (profiles.data ?? []).map((row) => ({
    id: String(row.id),
    isAdmin: adminIds.has(String(row.id)),
    ...profileFromRow(row),
  }));
}
