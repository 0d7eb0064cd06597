// The desk's modal form for tasks, events and notes: "Delete" (when editing),
// "Cancel" and "Save"; every button waits while an action runs.
import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";

export function DeskModal({
  title,
  remove,
  onSave,
  onClose,
  children,
}: {
  title: string;
  /** Deleting what is edited: the question asked in the web view's own confirmation, and the action. */
  remove: { question: string; run: () => Promise<void> } | null;
  onSave: () => Promise<void>;
  onClose: () => void;
  children: ReactNode;
}) {
  const [busy, setBusy] = useState<"save" | "delete" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const form = useRef<HTMLFormElement>(null);
  useEffect(() => form.current?.querySelector<HTMLElement>("input, textarea, select")?.focus(), []);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || busy) return;
      e.stopPropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [busy, onClose]);

  const run = async (kind: "save" | "delete", action: () => Promise<void>) => {
    setBusy(kind);
    setError(null);
    try {
      await action();
      onClose();
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : "That did not work.");
      setBusy(null);
    }
  };
  const submit = (e: FormEvent) => {
    e.preventDefault();
    void run("save", onSave);
  };

  return (
    <div className="backdrop" data-overlay="" role="presentation" onMouseDown={(e) => e.target === e.currentTarget && !busy && onClose()}>
      <form ref={form} className="dialog desk-modal" role="dialog" aria-modal="true" aria-labelledby="desk-modal-title" onSubmit={submit}>
        <h2 id="desk-modal-title">{title}</h2>
        {children}
        {error && (
          <p className="form-error" role="alert">
            {error}
          </p>
        )}
        <div className="row desk-modal__actions">
          {remove && (
            <button
              type="button"
              className="btn btn--danger-ghost"
              disabled={busy !== null}
              onClick={() => window.confirm(remove.question) && void run("delete", remove.run)}>
              Delete
            </button>
          )}
          <span className="desk-modal__gap" />
          <button type="button" className="btn" disabled={busy !== null} onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn btn--primary" disabled={busy !== null}>
            {busy === "save" ? "Saving…" : "Save"}
          </button>
        </div>
      </form>
    </div>
  );
}
