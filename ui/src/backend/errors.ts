// Backend error texts for the user.

/** Which missing SQL script a failure points to. */
export type SchemaArea = "safety" | "rooms" | "hidden";

const MISSING_SCHEMA = [/does not exist/i, /schema cache/i, /could not find the function/i, /404/];

const RUN_SCRIPT: Record<SchemaArea, string> = {
  safety: "Run the safety SQL script in the README, then try again.",
  rooms: "Run the rooms SQL script in the README, then try again.",
  hidden: "Run the hidden messages SQL script (20261026120000_hidden_messages.sql), then try again.",
};

/** The text of a failure: an Error's or backend error's message, or a string. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error && typeof error === "object" && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  return "";
}

/** True when the backend lacks the table or function the call needed. */
export function isMissingSchema(error: unknown): boolean {
  const text = errorText(error);
  return MISSING_SCHEMA.some((pattern) => pattern.test(text));
}

/**
 * The sentence to show for a failed backend call: the script to run when
 * the backend lacks part of the schema `area` needs, else the backend's own
 * message, else `fallback`.
 */
export function backendMessage(error: unknown, fallback: string, area?: SchemaArea): string {
  if (area && isMissingSchema(error)) return RUN_SCRIPT[area];
  const text = errorText(error).trim();
  return text || fallback;
}

/** True when a failure came from not reaching the network at all. */
export function isNetworkFailure(error: unknown): boolean {
  if (!error || typeof error !== "object") return false;
  const e = error as { name?: unknown; status?: unknown; message?: unknown };
  if (e.name === "AuthRetryableFetchError") return true;
  if (e.name === "TimeoutError" || e.name === "AbortError") return true;
  const text = typeof e.message === "string" ? e.message : "";
  return /failed to fetch|networkerror|network request failed|load failed|timeouterror|aborterror/i.test(text);
}
