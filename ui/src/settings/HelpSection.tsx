import { Fragment, useEffect, useState } from "react";
import { platformTexts, type HelpProblemTexts } from "../platform/texts";

export const COPIED_MS = 1500;

interface Problem extends HelpProblemTexts {
  id: string;
  title: string;
}

const PROBLEMS: Problem[] = [{ id: "closes-after-ten-seconds", title: "Tallowin closes about 10 seconds after it opens", ...platformTexts.closesSoon }];

function Commands({ commands }: { commands: string[] }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = () => {
    navigator.clipboard?.writeText(commands.join(platformTexts.commandBreak)).then(
      () => setCopied(true),
      () => undefined,
    );
  };
  return (
    <div className="help-commands">
      <pre>{commands.join("\n")}</pre>
      <button type="button" className="btn btn--small" onClick={copy}>
        {copied ? "Copied" : "Copy commands"}
      </button>
    </div>
  );
}

export function HelpSection() {
  return (
    <div className="settings-prose">
      <p>{platformTexts.helpIntro}</p>
      {PROBLEMS.map((problem, i) => (
        <Fragment key={problem.id}>
          {i > 0 && <hr />}
          <article id={problem.id} className="help-article" aria-labelledby={`${problem.id}-title`}>
            <h2 id={`${problem.id}-title`}>{problem.title}</h2>
            <h3>What you see</h3>
            <p>{problem.symptom}</p>
            <h3>Why</h3>
            <p>{problem.cause}</p>
            <h3>Fix</h3>
            <ol className="help-steps">
              {problem.steps.map((step, n) =>
                typeof step === "string" ? (
                  <li key={n}>{step}</li>
                ) : (
                  <li key={n}>
                    {step.text}
                    <Commands commands={step.commands} />
                  </li>
                ),
              )}
            </ol>
            {problem.notes.length > 0 && (
              <>
                <h3>If that is not enough</h3>
                {problem.notes.map((note) => (
                  <p key={note}>{note}</p>
                ))}
              </>
            )}
          </article>
        </Fragment>
      ))}
    </div>
  );
}
