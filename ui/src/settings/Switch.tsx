/** An on/off switch; `label` is its accessible name. */
export function Switch({ label, checked, disabled = false, onChange }: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <button type="button" role="switch" className="switch" aria-label={label} aria-checked={checked} disabled={disabled}
      onClick={() => onChange(!checked)}>
      <span className="switch__thumb" aria-hidden="true" />
    </button>
  );
}

/** One setting: title and hint on the left, its control on the right. */
export function SettingRow({ title, hint, children }: { title: string; hint: string; children: React.ReactNode }) {
  return (
    <div className="setting-row">
      <div className="setting-row__text">
        <h3 className="setting-row__title">{title}</h3>
        <p className="setting-row__hint">{hint}</p>
      </div>
      <div className="setting-row__control">{children}</div>
    </div>
  );
}
