// Checking the start-chat forms before anything is sent.
import { normaliseEmail } from "../session/model";

export const MAX_GROUP_NAME = 80;
/** Members of a group besides its creator. */
export const MAX_GROUP_OTHERS = 49;

export type Checked<T> = { ok: T } | { error: string };

export function checkDirectChat(input: string, ownEmail: string): Checked<string> {
  const email = normaliseEmail(input);
  if (!email) return { error: "Enter a valid email address." };
  if (email === ownEmail.trim().toLowerCase()) return { error: "You cannot start a chat with yourself." };
  return { ok: email };
}

export function checkGroup(name: string, people: string, ownEmail: string): Checked<{ title: string; emails: string[] }> {
  const title = name.trim();
  if (title.length < 1 || [...title].length > MAX_GROUP_NAME) return { error: "Give the group a name up to 80 characters." };
  const own = ownEmail.trim().toLowerCase();
  const emails: string[] = [];
  for (const item of people.split(/[\s,;]+/).filter(Boolean)) {
    const email = normaliseEmail(item);
    if (!email) return { error: "Enter a valid email address." };
    if (email !== own && !emails.includes(email)) emails.push(email);
  }
  if (emails.length === 0) return { error: "Add at least one other person." };
  if (emails.length > MAX_GROUP_OTHERS) return { error: "Groups can include up to 50 people." };
  return { ok: { title, emails } };
}
