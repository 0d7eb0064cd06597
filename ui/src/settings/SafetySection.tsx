import { useState } from "react";
import { ChatError } from "../chat/chatApi";
import { useBlocks, useLive } from "../chat/context";
import { EmptyState } from "../shell/Placeholder";

/** Blocked people, each with "Unblock"; read again whenever a block changes. */
export function SafetySection() {
  const live = useLive();
  const { people, error, loaded } = useBlocks();
  const [busy, setBusy] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  const unblock = async (userId: string) => {
    setBusy(userId);
    setFailure(null);
    try {
      await live?.blocks.setBlocked(userId, false);
    } catch (e) {
      setFailure(e instanceof ChatError ? e.message : "Could not unblock that person.");
    } finally {
      setBusy(null);
    }
  };

  return (
    <section className="settings-group" aria-labelledby="blocked-title">
      <h2 id="blocked-title" className="settings-group__title">
        Blocked people
      </h2>
      <p className="setting-row__hint">Blocking hides that person’s messages and stops direct messages either way. Unblock them here.</p>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      {failure && (
        <p className="form-error" role="alert">
          {failure}
        </p>
      )}
      {people.length === 0 ? (
        loaded || !live ? (
          <EmptyState icon="people" text="You have not blocked anyone." />
        ) : null
      ) : (
        <ul className="blocked-list" aria-label="Blocked people">
          {people.map((p) => (
            <li key={p.userId} className="setting-row">
              <span>{p.name}</span>
              <button type="button" className="btn btn--small" disabled={busy !== null} onClick={() => void unblock(p.userId)}>
                Unblock
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
