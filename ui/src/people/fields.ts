// Editing rules of the profile form.

export const NAME_MAX = 40;
export const STATUS_MAX = 80;
export const SKILL_MAX = 40;
export const LIST_MAX = 12;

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
