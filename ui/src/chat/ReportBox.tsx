// The box that reports a message to the admins, in the composer's place.
import { useState, type FormEvent } from "react";
import { ChatError } from "./chatApi";
import { REPORT_REASONS, type ReportReason } from "./safety";

export function ReportBox({
  onSend,
  onCancel,
}: {
  /** Sends the report; a thrown ChatError's message is shown. */
  onSend: (reason: ReportReason, note: string) => Promise<void>;
  onCancel: () => void;
}) {
  const [reason, setReason] = useState<ReportReason>("harassment");
  const [note, setNote] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    try {
      await onSend(reason, note);
    } catch (failure) {
      setError(failure instanceof ChatError ? failure.message : "Could not send that report.");
      setBusy(false);
    }
  };

  return (
    <form className="composer report-box" aria-labelledby="report-title" onSubmit={submit}>
      <h2 id="report-title" className="report-box__title">
        Report this message
      </h2>
      <label className="field">
        Reason
        <select autoFocus value={reason} onChange={(e) => setReason(e.target.value as ReportReason)}>
          {REPORT_REASONS.map((r) => (
            <option key={r.id} value={r.id}>
              {r.label}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        Note, optional
        <textarea rows={2} value={note} onChange={(e) => setNote(e.target.value)} />
      </label>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="row row--end">
        <button type="button" className="btn btn--ghost" onClick={onCancel} disabled={busy}>
          Cancel
        </button>
        <button type="submit" className="btn btn--primary" disabled={busy}>
          {busy ? "Sending…" : "Send report"}
        </button>
      </div>
    </form>
  );
}
