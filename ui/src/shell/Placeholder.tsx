import type { ReactNode } from "react";
import { Icon } from "../widgets/Icon";

/** An empty list or screen: an icon, one sentence and at most one action. */
export function EmptyState({ icon, text, action }: { icon: string; text: string; action?: ReactNode }) {
  return (
    <div className="empty-state">
      <span className="empty-state__icon">
        <Icon name={icon} size={26} />
      </span>
      <p>{text}</p>
      {action}
    </div>
  );
}

/** A screen that a later part of the interface fills. */
export function Placeholder({ title, text, icon }: { title: string; text: string; icon: string }) {
  return (
    <section className="screen">
      <header className="screen__header">
        <h1>{title}</h1>
      </header>
      <div className="screen__body">
        <EmptyState icon={icon} text={text} />
      </div>
    </section>
  );
}
