// A room's submission form: its definition as stored, the checks on each
// answer, the answers to send, and the rule against sending the same again.

export type FieldType = "text" | "textarea" | "select" | "number";

export interface FormField {
  id: string;
  label: string;
  type: FieldType;
  required: boolean;
  maxLength: number | null;
  min: number | null;
  max: number | null;
  format: "url" | "evm-address" | null;
  help: string | null;
  options: string[];
}

export interface RoomForm {
  title: string | null;
  intro: string | null;
  submitLabel: string | null;
  fields: FormField[];
}

export type Answers = Record<string, string>;

const text = (v: unknown): string | null => (typeof v === "string" && v.trim() ? v : null);
const number = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const TYPES: readonly FieldType[] = ["text", "textarea", "select", "number"];

/** The stored form definition, or null when there is none or it has no usable field. */
export function parseForm(value: unknown): RoomForm | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  const seen = new Set<string>();
  const fields: FormField[] = [];
  for (const f of Array.isArray(v.fields) ? v.fields : []) {
    if (!f || typeof f !== "object") continue;
    const field = f as Record<string, unknown>;
    const id = text(field.id);
    if (!id || seen.has(id)) continue;
    seen.add(id);
    fields.push({
      id,
      label: text(field.label) ?? id,
      type: TYPES.includes(field.type as FieldType) ? (field.type as FieldType) : "text",
      required: field.required === true,
      maxLength: number(field.maxLength),
      min: number(field.min),
      max: number(field.max),
      format: field.format === "url" || field.format === "evm-address" ? field.format : null,
      help: text(field.help),
      options: Array.isArray(field.options) ? field.options.filter((o): o is string => typeof o === "string") : [],
    });
  }
  if (fields.length === 0) return null;
  return { title: text(v.title), intro: text(v.intro), submitLabel: text(v.submitLabel), fields };
}

function isWebLink(value: string): boolean {
  try {
    const url = new URL(value);
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

/**
 * The sentence that refuses a field's value, or null when it passes.
 * `unreadable` says a number field holds text the browser cannot read as a
 * number ("1e"): it then gives an empty value, which is not what was typed.
 */
export function checkField(field: FormField, value: string, unreadable = false): string | null {
  const v = value.trim();
  if (unreadable && field.type === "number") return `${field.label} must be a number.`;
  if (v === "") return field.required ? `${field.label} is required.` : null;
  if (field.maxLength !== null && [...v].length > field.maxLength) return `${field.label} must be ${field.maxLength} characters or fewer.`;
  if (field.type === "number") {
    const n = Number(v);
    if (!Number.isFinite(n)) return `${field.label} must be a number.`;
    if (field.min !== null && n < field.min) return `${field.label} must be ${field.min} or more.`;
    if (field.max !== null && n > field.max) return `${field.label} must be ${field.max} or less.`;
  }
  if (field.format === "url" && !isWebLink(v)) return `${field.label} must be a link starting with http:// or https://.`;
  if (field.format === "evm-address" && !/^0x[0-9a-fA-F]{40}$/.test(v)) return `${field.label} must be a wallet address: 0x followed by 40 hex characters.`;
  return null;
}

/** Each failing field's sentence, by field id; empty when everything passes. `unreadable` holds the number fields whose text is no number. */
export function checkForm(form: RoomForm, values: Answers, unreadable: ReadonlySet<string> = new Set()): Record<string, string> {
  const errors: Record<string, string> = {};
  for (const field of form.fields) {
    const error = checkField(field, values[field.id] ?? "", unreadable.has(field.id));
    if (error) errors[field.id] = error;
  }
  return errors;
}

/** The answers to send: every field not empty after trimming, as entered. */
export function answersOf(form: RoomForm, values: Answers): Answers {
  const answers: Answers = {};
  for (const field of form.fields) {
    const value = values[field.id] ?? "";
    if (value.trim() !== "") answers[field.id] = value;
  }
  return answers;
}

/** Whether an earlier submission answered exactly the same fields with the same texts. */
export function alreadySubmitted(answers: Answers, earlier: ReadonlyArray<{ answers: Answers }>): boolean {
  const keys = Object.keys(answers).sort();
  return earlier.some((s) => {
    const theirs = Object.keys(s.answers).sort();
    return theirs.length === keys.length && theirs.every((k, i) => k === keys[i] && s.answers[k] === answers[k]);
  });
}

export const DUPLICATE = "You've already submitted this. Change something before sending it again.";
