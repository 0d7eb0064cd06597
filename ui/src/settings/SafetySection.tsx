import { EmptyState } from "../shell/Placeholder";

/**
 * Blocked people. Nobody can be blocked in this version yet, so the list is
 * always the empty one.
 */
export function SafetySection() {
  return (
    <section className="settings-group" aria-labelledby="blocked-title">
      <h2 id="blocked-title" className="settings-group__title">Blocked people</h2>
      <p className="setting-row__hint">Blocking hides that person’s messages and stops direct messages either way. Unblock them here.</p>
      <EmptyState icon="people" text="You have not blocked anyone." />
    </section>
  );
}
