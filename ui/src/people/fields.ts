// Editing rules of the profile form.

import type { Profile } from "../session/model";

export const NAME_MAX = 40;
export const STATUS_MAX = 80;
export const SKILL_MAX = 40;
export const LIST_MAX = 12;
/** The longest language or domain item the backend keeps. */
export const ITEM_MAX = 80;

/** Shown when the backend refuses a profile past its limits. */
export const PROFILE_TOO_LONG =
  "Keep your name to 40 characters, your status to 80, at most 12 skills of 40 characters, and each language and domain to 80 characters.";

/** The form's sentence for a profile past the backend's limits, or null. */
export function profileProblem(p: Pick<Profile, "displayName" | "status" | "skills" | "languages" | "domains">): string | null {
  if (p.displayName.length > NAME_MAX) return `Keep your name to ${NAME_MAX} characters.`;
  if (p.status.length > STATUS_MAX) return `Keep your status to ${STATUS_MAX} characters.`;
  if (p.skills.length > LIST_MAX || p.skills.some((s) => s.length > SKILL_MAX)) return PROFILE_TOO_LONG;
  if (p.languages.some((s) => s.length > ITEM_MAX)) return `Keep each language to ${ITEM_MAX} characters.`;
  if (p.domains.some((s) => s.length > ITEM_MAX)) return `Keep each domain to ${ITEM_MAX} characters.`;
  return null;
}

/** True for the backend's refusal of a value past a profile limit (a check constraint). */
export function isLimitViolation(error: unknown): boolean {
  const e = error as { code?: unknown; message?: unknown } | null;
  if (!e || typeof e !== "object") return false;
  const message = typeof e.message === "string" ? e.message : "";
  return e.code === "23514" || /profiles_\w+_at_most_/.test(message);
}

/** The bytes of a JPEG inline data link, as a file to upload. */
export function jpegFromDataUrl(url: string): Blob {
  const base64 = url.slice(url.indexOf(",") + 1);
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return new Blob([bytes], { type: "image/jpeg" });
}

/** `skills` with `input` added, or unchanged when empty, full or present in any case. */
export function addSkill(skills: string[], input: string): string[] {
  const skill = input.trim().slice(0, SKILL_MAX);
  if (!skill || skills.length >= LIST_MAX) return skills;
  const lower = skill.toLowerCase();
  if (skills.some((s) => s.toLowerCase() === lower)) return skills;
  return [...skills, skill];
}

/** A comma-separated line as a list: trimmed, no empties, first spelling of each wins, at most 12. */
export function parseList(line: string): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const raw of line.split(",")) {
    const item = raw.trim();
    if (!item || seen.has(item.toLowerCase())) continue;
    seen.add(item.toLowerCase());
    out.push(item);
    if (out.length === LIST_MAX) break;
  }
  return out;
}
