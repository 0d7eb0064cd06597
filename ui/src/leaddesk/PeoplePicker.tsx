// Choosing leads for a task or an event: the chosen ones as avatar buttons
// that remove them, and a list of the others to add.
import { useState } from "react";
import type { DirectoryEntry } from "../people/directory";
import { Avatar } from "../widgets/Avatar";

export function PeoplePicker({
  label,
  addLabel,
  chosen,
  onChange,
  leads,
  me,
  nameOf,
}: {
  label: string;
  addLabel: string;
  chosen: string[];
  onChange: (ids: string[]) => void;
  leads: DirectoryEntry[];
  me: string;
  nameOf: (userId: string) => string;
}) {
  const [picking, setPicking] = useState(false);
  const offered = leads.filter((l) => !chosen.includes(l.id));
  return (
    <div className="field">
      <span>{label}</span>
      <div className="desk-assignees">
        {chosen.map((id) => (
          <button
            key={id}
            type="button"
            className="desk-assignee"
            aria-label={`Remove ${id === me ? "you" : nameOf(id)}`}
            title={nameOf(id)}
            onClick={() => onChange(chosen.filter((x) => x !== id))}>
            <Avatar url={leads.find((l) => l.id === id)?.avatarUrl ?? null} name={nameOf(id)} size={28} />
            <span aria-hidden="true">×</span>
          </button>
        ))}
        {offered.length > 0 && (
          <button type="button" className="btn btn--small" aria-expanded={picking} onClick={() => setPicking((v) => !v)}>
            {picking ? "Close the list" : addLabel}
          </button>
        )}
        {chosen.length === 0 && offered.length === 0 && <span className="muted">No Leadership members yet.</span>}
      </div>
      {picking && offered.length > 0 && (
        <ul className="desk-picker" aria-label="Leadership members">
          {offered.map((l) => (
            <li key={l.id}>
              <button
                type="button"
                onClick={() => {
                  onChange([...chosen, l.id]);
                  if (offered.length === 1) setPicking(false);
                }}>
                <Avatar url={l.avatarUrl} name={l.displayName || "Unnamed"} size={24} />
                {l.displayName || "Unnamed"}
                {l.id === me && " (you)"}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
