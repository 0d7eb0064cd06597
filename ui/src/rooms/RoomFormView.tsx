// A room's form and the user's earlier submissions.
import { useState, type FormEvent } from "react";
import { ChatError } from "../chat/chatApi";
import { alreadySubmitted, answersOf, checkForm, DUPLICATE, type Answers, type RoomForm } from "./forms";
import type { Submission } from "./roomsApi";

const SUBMITTED_AT = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });

export function RoomFormView({
  form,
  submissions,
  onSubmit,
}: {
  form: RoomForm;
  submissions: Submission[];
  /** Sends the answers and returns the stored submission; throws the sentence to show. */
  onSubmit: (answers: Answers) => Promise<Submission>;
}) {
  const [values, setValues] = useState<Answers>({});
  // Number fields holding text that is no number; the browser gives their value as empty.
  const [unreadable, setUnreadable] = useState<ReadonlySet<string>>(new Set());
  const [errors, setErrors] = useState<Record<string, string>>({});
  const [error, setError] = useState<string | null>(null);
  const [sent, setSent] = useState(false);
  const [busy, setBusy] = useState(false);

  const change = (id: string, value: string, badNumber = false) => {
    setValues((v) => ({ ...v, [id]: value }));
    setUnreadable((u) => {
      if (u.has(id) === badNumber) return u;
      const next = new Set(u);
      if (badNumber) next.add(id);
      else next.delete(id);
      return next;
    });
    setErrors(({ [id]: _, ...rest }) => rest);
    setSent(false);
    setError(null);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const found = checkForm(form, values, unreadable);
    setErrors(found);
    if (Object.keys(found).length) return;
    const answers = answersOf(form, values);
    if (alreadySubmitted(answers, submissions)) return setError(DUPLICATE);
    setBusy(true);
    try {
      await onSubmit(answers);
      setValues({});
      setUnreadable(new Set());
      setSent(true);
    } catch (failure) {
      setError(failure instanceof ChatError ? failure.message : "Could not send that in.");
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="room-form card" aria-labelledby="room-form-title">
      <form onSubmit={submit} noValidate>
        <h3 id="room-form-title">{form.title ?? "Submit"}</h3>
        {form.intro && <p className="muted">{form.intro}</p>}
        {form.fields.map((field) => {
          const id = `room-field-${field.id}`;
          const value = values[field.id] ?? "";
          const described = [field.help && `${id}-help`, errors[field.id] && `${id}-error`].filter(Boolean).join(" ") || undefined;
          const common = { id, value, "aria-invalid": !!errors[field.id], "aria-describedby": described };
          return (
            <div key={field.id} className="field">
              <label htmlFor={id}>
                {field.label}
                {field.required && <span aria-hidden="true"> *</span>}
              </label>
              {field.help && (
                <span id={`${id}-help`} className="field__help muted">
                  {field.help}
                </span>
              )}
              {field.type === "textarea" ? (
                <textarea {...common} rows={3} maxLength={field.maxLength ?? undefined} onChange={(e) => change(field.id, e.target.value)} />
              ) : field.type === "select" ? (
                <select {...common} onChange={(e) => change(field.id, e.target.value)}>
                  <option value="">Choose…</option>
                  {field.options.map((o) => (
                    <option key={o} value={o}>
                      {o}
                    </option>
                  ))}
                </select>
              ) : field.type === "number" ? (
                <input
                  {...common}
                  type="number"
                  min={field.min ?? undefined}
                  max={field.max ?? undefined}
                  onChange={(e) => change(field.id, e.target.value, e.target.validity.badInput)}
                />
              ) : (
                <input
                  {...common}
                  type={field.format === "url" ? "url" : "text"}
                  inputMode={field.format === "url" ? "url" : undefined}
                  maxLength={field.maxLength ?? undefined}
                  onChange={(e) => change(field.id, e.target.value)}
                />
              )}
              {errors[field.id] && (
                <span id={`${id}-error`} className="field__error" role="alert">
                  {errors[field.id]}
                </span>
              )}
            </div>
          );
        })}
        {error && (
          <p className="form-error" role="alert">
            {error}
          </p>
        )}
        {sent && (
          <p className="notice" role="status">
            Sent. Thank you.
          </p>
        )}
        <div className="row row--end">
          <button type="submit" className="btn btn--primary" disabled={busy}>
            {busy ? "Sending…" : (form.submitLabel ?? "Submit")}
          </button>
        </div>
      </form>
      {submissions.length > 0 && (
        <div className="room-form__history">
          <h4>Your submissions</h4>
          <ul>
            {submissions.map((s) => (
              <li key={s.id}>
                <time dateTime={s.createdAt}>{SUBMITTED_AT.format(new Date(s.createdAt))}</time>
                <dl>
                  {form.fields
                    .filter((f) => s.answers[f.id]?.trim())
                    .map((f) => (
                      <div key={f.id}>
                        <dt>{f.label}</dt>
                        <dd>{s.answers[f.id]}</dd>
                      </div>
                    ))}
                </dl>
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}
