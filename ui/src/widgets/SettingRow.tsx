import "./widgets.css";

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
