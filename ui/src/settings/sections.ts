// The Settings screen's sections, in rail order.
import { platformTexts } from "../platform/texts";

export type SettingsSectionId = "appearance" | "startup" | "shortcut" | "updates" | "help" | "about" | "safety";

export const SETTINGS_SECTIONS: ReadonlyArray<{ id: SettingsSectionId; label: string; hint: string }> = [
  { id: "appearance", label: "Appearance", hint: "Light, dark, or system" },
  { id: "startup", label: "Startup", hint: platformTexts.startupHint },
  { id: "shortcut", label: "Shortcut", hint: "Open Tallowin from anywhere" },
  { id: "updates", label: "Updates", hint: "Check and install new versions" },
  { id: "help", label: "Help", hint: "Fix common problems" },
  { id: "about", label: "About", hint: "Version, privacy, terms" },
  { id: "safety", label: "Safety", hint: "Blocked people" },
];

export const FIRST_SETTINGS_SECTION: SettingsSectionId = "appearance";

/** The screen's heading: the section's label, or "Settings" for an unknown one. */
export function sectionLabel(id: string): string {
  return SETTINGS_SECTIONS.find((s) => s.id === id)?.label ?? "Settings";
}
