// @-mentions in team chat: the picker that follows the caret, inserting a
// name, and finding the mentions in a message's text.

/** The longest query the picker follows after an at sign. */
const MAX_QUERY = 40;
/** How many names the picker offers. */
export const MAX_CANDIDATES = 6;

/**
 * The picker's query: the text between an at sign and the caret, when that at
 * sign starts the text or follows white space and the query is at most 40
 * characters without a line break. Null when no picker is open.
 */
export function mentionQuery(text: string, caret: number): { at: number; query: string } | null {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf("@");
  if (at < 0) return null;
  if (at > 0 && !/\s/u.test(before[at - 1]!)) return null;
  const query = before.slice(at + 1);
  if ([...query].length > MAX_QUERY || /[\r\n]/.test(query)) return null;
  return { at, query };
}

/**
 * Names offered for a query: distinct names whose lower-case form starts with
 * the lower-case query or holds a word that does, the first six.
 */
export function mentionCandidates(names: readonly string[], query: string): string[] {
  const q = query.toLowerCase();
  const found: string[] = [];
  for (const name of new Set(names)) {
    const lower = name.toLowerCase();
    if (lower.startsWith(q) || lower.split(/\s+/u).some((word) => word.startsWith(q))) found.push(name);
    if (found.length === MAX_CANDIDATES) break;
  }
  return found;
}

/** Replaces the at sign and the query before the caret by "@<name> ". */
export function insertMention(text: string, caret: number, name: string): { text: string; caret: number } | null {
  const open = mentionQuery(text, caret);
  if (!open) return null;
  const inserted = `@${name} `;
  return { text: text.slice(0, open.at) + inserted + text.slice(caret), caret: open.at + inserted.length };
}

/** A piece of a message's text: plain, or a mention (of the user or another). */
export type TextPiece = { text: string; mention?: "own" | "other" };

const WORD_CHAR = /[\p{L}\p{N}_]/u;
const BEFORE_BREAKS = /[\p{L}\p{N}_@]/u;

/** The character just before `index`, whole even when it is outside the basic plane. */
function charBefore(text: string, index: number): string {
  if (index === 0) return "";
  const code = text.charCodeAt(index - 1);
  return code >= 0xdc00 && code <= 0xdfff && index >= 2 ? text.slice(index - 2, index) : text[index - 1]!;
}

function charAt(text: string, index: number): string {
  const point = text.codePointAt(index);
  return point === undefined ? "" : String.fromCodePoint(point);
}

/**
 * Splits `text` into plain pieces and mentions: an at sign followed by one of
 * `names` (ignoring case, longest names first), where the at sign starts the
 * text or follows a character that is not a letter, digit, "_" or "@", and
 * the name is not followed by a letter, digit or "_". A mention of `ownName`
 * is marked "own".
 */
export function markMentions(text: string, names: readonly string[], ownName: string | null): TextPiece[] {
  const byLength = [...new Set(names.filter((n) => n.trim() !== ""))].sort((a, b) => b.length - a.length);
  const ownLower = ownName?.trim().toLowerCase() ?? null;
  const pieces: TextPiece[] = [];
  let plainFrom = 0;
  for (let i = text.indexOf("@"); i >= 0 && i < text.length; i = text.indexOf("@", i + 1)) {
    if (i > 0 && BEFORE_BREAKS.test(charBefore(text, i))) continue;
    const rest = text.slice(i + 1).toLowerCase();
    const name = byLength.find((n) => rest.startsWith(n.toLowerCase()) && !WORD_CHAR.test(charAt(text, i + 1 + n.length)));
    if (!name) continue;
    if (i > plainFrom) pieces.push({ text: text.slice(plainFrom, i) });
    const end = i + 1 + name.length;
    pieces.push({ text: text.slice(i, end), mention: name.toLowerCase() === ownLower ? "own" : "other" });
    plainFrom = end;
    i = end - 1;
  }
  if (plainFrom < text.length) pieces.push({ text: text.slice(plainFrom) });
  return pieces;
}

/** Whether `text` mentions `ownName` by the marking rule. */
export function mentionsName(text: string, names: readonly string[], ownName: string): boolean {
  return markMentions(text, [...names, ownName], ownName).some((p) => p.mention === "own");
}
