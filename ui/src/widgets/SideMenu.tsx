import { badgeCount } from "../session/model";

export interface SideMenuItem<T extends string> {
  id: T;
  label: string;
  hint: string;
  count?: number;
}

/** A rail menu: label, the hint as a tooltip and an optional count. */
export function SideMenu<T extends string>({
  title,
  items,
  active,
  onChoose,
}: {
  title: string;
  items: Array<SideMenuItem<T>>;
  active: T;
  onChoose: (id: T) => void;
}) {
  return (
    <nav className="side-menu" aria-label={title}>
      <h2 className="rail__title">{title}</h2>
      {items.map((item) => (
        <button
          key={item.id}
          type="button"
          title={item.hint}
          className={`side-menu__item${item.id === active ? " is-active" : ""}`}
          aria-current={item.id === active ? "true" : undefined}
          onClick={() => onChoose(item.id)}>
          <span className="side-menu__label">{item.label}</span>
          <span className="side-menu__hint">{item.hint}</span>
          {item.count ? (
            <span className="count" aria-label={`${item.count} unread`}>
              {badgeCount(item.count)}
            </span>
          ) : null}
        </button>
      ))}
    </nav>
  );
}
