// The two dialogs every screen shares: a confirmation with its actions, and a
// simple notice with one "OK".
import { useEffect, useRef, useState } from "react";

export interface ConfirmAction {
  label: string;
  /** Drawn as dangerous. */
  danger?: boolean;
  /** Drawn as the main action and focused when the dialog opens (instead of "Cancel"). */
  primary?: boolean;
  /** Shown on the button while this action runs. */
  busyLabel?: string;
  /** Runs the action; a thrown failure's message is shown and the dialog stays. */
  run: () => Promise<void>;
}

const FAILED = "That didn't work. Try again.";

/**
 * A title, a text, "Cancel" and the actions. While an action runs every button
 * is disabled and neither Escape nor the backdrop closes the dialog; a
 * finished action closes it, a failed one shows its message.
 */
export function ConfirmDialog({
  title,
  text,
  actions,
  onClose,
  error: shownError = null,
}: {
  title: string;
  text: string;
  actions: ConfirmAction[];
  onClose: () => void;
  /** An error line to show from the start. */
  error?: string | null;
}) {
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(shownError);
  const cancel = useRef<HTMLButtonElement>(null);
  const primary = useRef<HTMLButtonElement>(null);
  useFocusReturns();
  useEffect(() => (primary.current ?? cancel.current)?.focus(), []);
  const close = () => {
    if (busy === null) onClose();
  };
  useEscape(close);
  const run = async (action: ConfirmAction) => {
    setBusy(action.label);
    setError(null);
    try {
      await action.run();
      onClose();
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : FAILED);
      setBusy(null);
    }
  };

  return (
    <div className="backdrop" data-overlay="" role="presentation" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div className="dialog" role="alertdialog" aria-modal="true" aria-labelledby="confirm-title" aria-describedby="confirm-text">
        <h2 id="confirm-title">{title}</h2>
        <p id="confirm-text">{text}</p>
        {error && (
          <p className="form-error" role="alert">
            {error}
          </p>
        )}
        <div className="row row--end">
          <button ref={cancel} type="button" className="btn btn--ghost" disabled={busy !== null} onClick={close}>
            Cancel
          </button>
          {actions.map((action) => (
            <button
              key={action.label}
              ref={action.primary ? primary : undefined}
              type="button"
              className={`btn${action.danger ? " btn--danger" : action.primary ? " btn--primary" : ""}`}
              disabled={busy !== null}
              onClick={() => void run(action)}>
              {busy === action.label && action.busyLabel ? action.busyLabel : action.label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

/** A title, a text and one focused "OK"; Escape and the backdrop close it too. */
export function NoticeDialog({ title, text, onClose }: { title: string; text: string; onClose: () => void }) {
  useFocusReturns();
  useEscape(onClose);
  return (
    <div className="backdrop" data-overlay="" role="presentation" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="dialog" role="alertdialog" aria-modal="true" aria-labelledby="notice-title">
        <h2 id="notice-title">{title}</h2>
        <p>{text}</p>
        <div className="row row--end">
          <button type="button" className="btn btn--primary" autoFocus onClick={onClose}>
            OK
          </button>
        </div>
      </div>
    </div>
  );
}

/** Calls `onEscape` for the Escape key anywhere on the page while mounted. */
function useEscape(onEscape: () => void): void {
  const latest = useRef(onEscape);
  latest.current = onEscape;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      latest.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
}

/** Gives the focus back, when the dialog goes, to what had it when the dialog came. */
function useFocusReturns(): void {
  useEffect(() => {
    const opener = document.activeElement;
    return () => {
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
    };
  }, []);
}
