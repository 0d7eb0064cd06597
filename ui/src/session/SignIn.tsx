import { useEffect, useRef, useState, type FormEvent } from "react";
import { Avatar } from "../widgets/Avatar";
import { useSession, useSessionStore } from "./context";
import { codeInput, normaliseEmail } from "./model";

/** How long after a code was sent a new one can be asked for (the backend's own limit). */
export const RESEND_AFTER_MS = 60_000;

/** Whole seconds left until `at`; 0 once it has passed. Re-renders each second until then. */
function useSecondsUntil(at: number | null): number {
  const [, tick] = useState(0);
  useEffect(() => {
    if (at === null) return;
    const timer = setInterval(() => {
      tick((n) => n + 1);
      if (Date.now() >= at) clearInterval(timer);
    }, 1000);
    return () => clearInterval(timer);
  }, [at]);
  return at === null ? 0 : Math.max(0, Math.ceil((at - Date.now()) / 1000));
}

export function SignIn() {
  const store = useSessionStore();
  const { accounts, notice } = useSession();
  const [step, setStep] = useState<"email" | "code">("email");
  const [email, setEmail] = useState("");
  const [sentTo, setSentTo] = useState("");
  const [code, setCode] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [resendAt, setResendAt] = useState<number | null>(null);
  const waitSeconds = useSecondsUntil(resendAt);
  const codeRef = useRef<HTMLInputElement>(null);
  const emailRef = useRef<HTMLInputElement>(null);
  // Each step starts in its field, however it was reached (the two steps'
  // forms are the same element, so autoFocus alone would not move focus).
  useEffect(() => {
    (step === "code" ? codeRef : emailRef).current?.focus();
  }, [step]);

  const run = async (work: () => Promise<void>, fallback: string) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : fallback);
    } finally {
      setBusy(false);
    }
  };

  const sendCode = (e: FormEvent) => {
    e.preventDefault();
    const address = normaliseEmail(email);
    if (!address) {
      setError("Enter a valid email address.");
      return;
    }
    void run(async () => {
      await store.requestCode(address);
      setSentTo(address);
      setCode("");
      setResendAt(Date.now() + RESEND_AFTER_MS);
      setStep("code");
    }, "Could not send a code.");
  };

  const sendNewCode = () => {
    void run(async () => {
      await store.requestCode(sentTo);
      setCode("");
      setResendAt(Date.now() + RESEND_AFTER_MS);
      codeRef.current?.focus();
    }, "Could not send a code.");
  };

  const verify = (e: FormEvent) => {
    e.preventDefault();
    void run(() => store.verifyCode(sentTo, code), "Could not sign you in.");
  };

  return (
    <main className="signin">
      <section className="signin__story">
        <img src="/logo.png" alt="" width={56} height={56} />
        <h1>Tallowin</h1>
        <p className="signin__tagline">A home base for AI trainers.</p>
        <p>Annotators, raters, and prompt writers talk in one place instead of scattered Discord servers and Slack groups.</p>
      </section>
      <section className="signin__panel">
        {step === "email" ? (
          <form className="card signin__form" onSubmit={sendCode} noValidate>
            <h2>Sign in</h2>
            {notice && (
              <p className="notice signin__notice" role="status">
                {notice}
              </p>
            )}
            <p className="muted">New here? Enter your email and we’ll create your account.</p>
            <label className="field">
              <span>Email</span>
              <input ref={emailRef} type="email" autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value)} />
            </label>
            {error && (
              <p className="form-error" role="alert">
                {error}
              </p>
            )}
            <button className="btn btn--primary" type="submit" disabled={busy}>
              {busy ? "Please wait…" : "Send code"}
            </button>
          </form>
        ) : (
          <form className="card signin__form" onSubmit={verify}>
            <h2>Enter your code</h2>
            <p className="muted">We sent a code to {sentTo}.</p>
            <label className="field">
              <span>6-digit code</span>
              <input
                ref={codeRef}
                inputMode="numeric"
                autoComplete="one-time-code"
                value={code}
                onChange={(e) => setCode(codeInput(e.target.value))}
                className="code-input"
              />
            </label>
            {error && (
              <p className="form-error" role="alert">
                {error}
              </p>
            )}
            <div className="row">
              <button
                className="btn"
                type="button"
                onClick={() => {
                  setStep("email");
                  setCode("");
                  setError(null);
                }}>
                Back
              </button>
              <button className="btn btn--primary" type="submit" disabled={busy}>
                {busy ? "Please wait…" : "Sign in"}
              </button>
            </div>
            <p className="signin__resend muted">
              No code, or an old one?{" "}
              <button type="button" className="link-button" onClick={sendNewCode} disabled={busy || waitSeconds > 0}>
                {waitSeconds > 0 ? `Send a new code in ${waitSeconds} s` : "Send a new code"}
              </button>
            </p>
          </form>
        )}
        {step === "email" && (
          <div className="card signin__offline">
            <h3>Continue offline</h3>
            <p className="muted">Use Local chat and Vault without internet. Nothing else works until you sign in.</p>
            {accounts.length === 0 ? (
              <p className="signin__none">Sign in on this computer once to use offline mode.</p>
            ) : (
              <ul className="accounts">
                {accounts.map((account) => {
                  const name = account.profile.displayName || account.session.email;
                  return (
                    <li key={account.session.userId}>
                      <button type="button" className="accounts__pick" onClick={() => store.signInOffline(account)}>
                        <Avatar url={account.profile.avatarUrl} name={name} size={32} />
                        <span>
                          <span className="accounts__name">{name}</span>
                          {name !== account.session.email && <span className="accounts__email">{account.session.email}</span>}
                        </span>
                      </button>
                      <button
                        type="button"
                        className="btn btn--ghost btn--small"
                        title="Remove this account from offline mode on this computer"
                        onClick={() => store.forgetAccount(account.session.userId)}>
                        Forget
                      </button>
                    </li>
                  );
                })}
              </ul>
            )}
          </div>
        )}
      </section>
    </main>
  );
}
