// The profile form's editing state: what the fields hold, the chip input, the
// checks before saving, what a save sends, and what saving or a failure
// leaves behind. Pure: the screen keeps one ProfileEditor and swaps it for
// the result of each step.
import type { Profile } from "../session/model";
import { addSkill, parseList } from "./fields";

/** The form's fields; languages and domains are edited as one line each. */
export interface ProfileDraft {
  displayName: string;
  status: string;
  role: string;
  avatarUrl: string | null;
  skills: string[];
  languages: string;
  domains: string;
}

export interface ProfileEditor {
  /** Editing was asked for; without a loaded profile the form edits anyway. */
  editing: boolean;
  /** The edits, or null while the fields show the saved profile. */
  draft: ProfileDraft | null;
  /** The text of the "Add skill" input, not yet a chip. */
  skillInput: string;
  saving: boolean;
  error: string | null;
}

export const IDLE: ProfileEditor = { editing: false, draft: null, skillInput: "", saving: false, error: null };

const NO_PROFILE: Profile = { displayName: "", role: "", status: "", avatarUrl: null, skills: [], languages: [], domains: [] };

export const draftOf = (p: Profile): ProfileDraft => ({
  displayName: p.displayName,
  status: p.status,
  role: p.role,
  avatarUrl: p.avatarUrl,
  skills: p.skills,
  languages: p.languages.join(", "),
  domains: p.domains.join(", "),
});

/** Whether the form shows inputs: when asked to, and always until a profile is loaded. */
export const isEditing = (e: ProfileEditor, profile: Profile | null) => e.editing || !profile;

/** What the fields hold: the edits, else the saved profile, else nothing. */
export const fieldsOf = (e: ProfileEditor, profile: Profile | null): ProfileDraft => e.draft ?? draftOf(profile ?? NO_PROFILE);

/** Starts editing from the saved profile, forgetting earlier edits and errors. */
export function startEditing(e: ProfileEditor, profile: Profile | null): ProfileEditor {
  if (!profile) return e;
  return { ...e, editing: true, draft: draftOf(profile), error: null };
}

export const cancelEditing = (e: ProfileEditor): ProfileEditor => ({ ...e, editing: false, draft: null, error: null });

/** Leaving the edit section ends editing; the edits stay until editing starts again. */
export const leaveSection = (e: ProfileEditor): ProfileEditor => ({ ...e, editing: false });

export function change(e: ProfileEditor, profile: Profile | null, fields: Partial<ProfileDraft>): ProfileEditor {
  return { ...e, draft: { ...fieldsOf(e, profile), ...fields } };
}

export const typeSkill = (e: ProfileEditor, text: string): ProfileEditor => ({ ...e, skillInput: text });

/** Turns the skill input into a chip (see addSkill); an empty input changes nothing. */
export function commitSkill(e: ProfileEditor, profile: Profile | null): ProfileEditor {
  if (!e.skillInput.trim()) return e;
  const next = change(e, profile, { skills: addSkill(fieldsOf(e, profile).skills, e.skillInput) });
  return { ...next, skillInput: "" };
}

export function removeSkill(e: ProfileEditor, profile: Profile | null, skill: string): ProfileEditor {
  return change(e, profile, { skills: fieldsOf(e, profile).skills.filter((s) => s !== skill) });
}

export function photoChosen(e: ProfileEditor, profile: Profile | null, avatarUrl: string): ProfileEditor {
  return { ...change(e, profile, { avatarUrl }), error: null };
}

export const photoRefused = (e: ProfileEditor, failure: unknown): ProfileEditor => ({ ...e, error: failureText(failure, "Could not use that image.") });

/** The profile a save sends, or the sentence that stops it. */
export function saveRequest(fields: ProfileDraft): { profile: Profile } | { error: string } {
  const displayName = fields.displayName.trim();
  if (!displayName) return { error: "Enter your name." };
  return {
    profile: {
      displayName,
      status: fields.status.trim(),
      role: fields.role,
      avatarUrl: fields.avatarUrl,
      skills: fields.skills,
      languages: parseList(fields.languages),
      domains: parseList(fields.domains),
    },
  };
}

/** A save that cannot start: the form says why. */
export const saveStopped = (e: ProfileEditor, error: string): ProfileEditor => ({ ...e, error });

export const saveStarted = (e: ProfileEditor): ProfileEditor => ({ ...e, saving: true, error: null });

/** Saved: the form shows the saved profile again. */
export const saveSucceeded = (e: ProfileEditor): ProfileEditor => ({ ...e, editing: false, draft: null, saving: false });

/** Not saved: the edits stay, with the failure's message. */
export const saveFailed = (e: ProfileEditor, failure: unknown): ProfileEditor => ({
  ...e,
  saving: false,
  error: failureText(failure, "Could not save your profile."),
});

function failureText(failure: unknown, fallback: string): string {
  return failure instanceof Error && failure.message ? failure.message : fallback;
}
