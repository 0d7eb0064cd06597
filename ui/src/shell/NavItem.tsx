import type { ReactNode } from "react";
import { badgeCount } from "../session/model";

/**
 * One button of the navigation bar. While the bar is collapsed its label
 * shows as a tip beside the icon (to the right, so it never covers the next
 * button) on hover and keyboard focus.
 */
export function NavItem({
  label,
  icon,
  onClick,
  active = false,
  count = 0,
  recording = null,
  text = label,
  title,
  className,
}: {
  label: string;
  icon: ReactNode;
  onClick: () => void;
  active?: boolean;
  count?: number;
  recording?: string | null;
  /** The visible text when the bar is expanded; the label by default. */
  text?: string;
  /** The tip's text; the label by default. */
  title?: string;
  className?: string;
}) {
  return (
    <div className="navbar__slot">
      <button
        type="button"
        className={`navbar__item${active ? " is-active" : ""}${className ? ` ${className}` : ""}`}
        aria-label={count > 0 ? `${label}, ${count} unread` : label}
        aria-current={active ? "page" : undefined}
        onClick={onClick}>
        {icon}
        <span className="navbar__label">{text}</span>
        {count > 0 && (
          <span className="count navbar__count" aria-label={`${count} unread`}>
            {badgeCount(count)}
          </span>
        )}
        {recording !== null && <span className="navbar__live" role="img" aria-label={`Recording ${recording}`} />}
      </button>
      <span className="navbar__tip" aria-hidden="true">
        {title ?? label}
      </span>
    </div>
  );
}
