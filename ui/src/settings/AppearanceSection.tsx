import { useEffect, useState } from "react";
import { applyTheme, chooseTheme, readThemeChoice, watchSystemTheme, type ThemeChoice } from "../theme";

const CHOICES: Array<{ id: ThemeChoice; label: string }> = [
  { id: "light", label: "Light" },
  { id: "dark", label: "Dark" },
  { id: "system", label: "System" },
];

export function AppearanceSection() {
  const [choice, setChoice] = useState(readThemeChoice);
  // While this section is open, "System" follows the computer as it changes.
  useEffect(() => (choice === "system" ? watchSystemTheme(() => applyTheme("system")) : undefined), [choice]);
  const choose = (next: ThemeChoice) => {
    chooseTheme(next);
    setChoice(next);
  };
  return (
    <div className="settings-group" role="group" aria-labelledby="color-mode-title">
      <h2 id="color-mode-title" className="settings-group__title">
        Color mode
      </h2>
      <p className="setting-row__hint">Choose if Tallowin should be light or dark, or follow your computer’s settings.</p>
      <div className="theme-choice">
        {CHOICES.map((c) => (
          <button
            key={c.id}
            type="button"
            className={`theme-choice__option theme-choice__option--${c.id}`}
            aria-pressed={choice === c.id}
            onClick={() => choose(c.id)}>
            <span className="theme-choice__preview" aria-hidden="true">
              <span />
              <span />
              <span />
            </span>
            <span className="theme-choice__label">{c.label}</span>
          </button>
        ))}
      </div>
    </div>
  );
}
