// Rules of the shortcut recorder and how a saved shortcut is shown.
import { platformTexts } from "../platform/texts";

/** What a key press means while a shortcut is being recorded. */
export type RecordedKey = { kind: "cancel" } | { kind: "ignore" } | { kind: "refuse"; message: string } | { kind: "shortcut"; text: string };

export type KeyPress = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">;

export const NEEDS_MODIFIER = platformTexts.needsModifier;

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta", "OS"]);
const MODIFIER_CODE = /^(Control|Alt|Shift|Meta|OS)(Left|Right)$/;

/** The name of the pressed key: "KeyK" → "K", "Digit5" → "5", others as they are. */
function keyName(code: string): string {
  return code.replace(/^Key([A-Z])$/, "$1").replace(/^Digit([0-9])$/, "$1");
}

export function recordKey(press: KeyPress): RecordedKey {
  const command = press.ctrlKey || press.altKey || press.metaKey;
  if (press.key === "Escape" && !command) return { kind: "cancel" };
  if (MODIFIER_KEYS.has(press.key) || MODIFIER_CODE.test(press.code)) return { kind: "ignore" };
  const name = keyName(press.code);
  if (name === "") return { kind: "ignore" };
  if (!command) return { kind: "refuse", message: NEEDS_MODIFIER };
  const parts = [press.ctrlKey && "Ctrl", press.altKey && "Alt", press.shiftKey && "Shift", press.metaKey && "Super", name].filter(
    (p): p is string => typeof p === "string",
  );
  return { kind: "shortcut", text: parts.join("+") };
}

/** The key caps of a shortcut: "Super+ArrowUp" → ["Super", "Up"] ("Win" on Windows). */
export function keyCaps(shortcut: string, superCap = platformTexts.superKeyCap): string[] {
  return shortcut
    .split("+")
    .filter((part) => part !== "")
    .map((part) => (part === "Super" ? superCap : part.replace(/^Arrow/, "")));
}
