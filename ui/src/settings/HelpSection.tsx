import { Fragment, useEffect, useState } from "react";

export const COPIED_MS = 1500;

type Step = string | { text: string; commands: string[] };

interface Problem {
  id: string;
  title: string;
  symptom: string;
  cause: string;
  steps: Step[];
  notes: string[];
}

const PROBLEMS: Problem[] = [
  {
    id: "closes-after-ten-seconds",
    title: "Tallowin closes about 10 seconds after it opens",
    symptom:
      "The window opens normally, then disappears on its own roughly 10 seconds later, every time. Tallowin is gone from the tray too. Newer versions show a warning with these steps as soon as the window opens, and again if the app still closes.",
    cause:
      "A VPN that filters network traffic, in particular Astrill, leaves a filter in Windows' network stack (Winsock) that stays active even while the VPN is off or closed. When that filter is in a broken state, the part of Windows that draws the Tallowin window stops as soon as the app makes its first connection to the server. Resetting the network stack removes the broken entries.",
    steps: [
      "Quit Tallowin: right-click the tray icon and choose Quit. Also quit the VPN completely, including from the tray.",
      "Open Windows Terminal or PowerShell as administrator: press the Windows key, type “terminal”, then choose Run as administrator.",
      {
        text: "Run these three commands, one after the other. Each one prints a short confirmation.",
        commands: ["netsh winsock reset", "netsh int ip reset", "ipconfig /flushdns"],
      },
      "Restart Windows. The reset only finishes after a restart.",
      "Open Tallowin before you open the VPN. If it stays open for a minute, the reset worked. You can then start the VPN again.",
    ],
    notes: [
      "If it comes back later, the VPN has put its filter back, usually after it started or updated itself. Run the same reset again. In the VPN's settings, look for an application filter or app guard option and turn it off, or add Tallowin as an exception, so it stops happening.",
      "If the commands do not help, use the full reset: open Windows Settings, go to Network & internet, Advanced network settings, then Network reset. Windows reinstalls every network adapter, including the VPN's, and restarts. You may need to enter your Wi-Fi password again.",
      "Tallowin writes its own restarts to %LOCALAPPDATA%\\com.brackwen.tallowin\\logs\\watchdog.log. If that file has new lines from the time the window closed, the problem is something else: send the lines along when you report it.",
    ],
  },
];

function Commands({ commands }: { commands: string[] }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = () => {
    navigator.clipboard?.writeText(commands.join("\r\n")).then(() => setCopied(true), () => undefined);
  };
  return (
    <div className="help-commands">
      <pre>{commands.join("\n")}</pre>
      <button type="button" className="btn btn--small" onClick={copy}>{copied ? "Copied" : "Copy commands"}</button>
    </div>
  );
}

export function HelpSection() {
  return (
    <div className="settings-prose">
      <p>
        Problems people have run into with Tallowin on Windows, and what fixed them. For anything else, write to the contact on the page where
        you downloaded Tallowin.
      </p>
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
                typeof step === "string" ? <li key={n}>{step}</li> : (
                  <li key={n}>{step.text}<Commands commands={step.commands} /></li>
                ),
              )}
            </ol>
            {problem.notes.length > 0 && (
              <>
                <h3>If that is not enough</h3>
                {problem.notes.map((note) => <p key={note}>{note}</p>)}
              </>
            )}
          </article>
        </Fragment>
      ))}
    </div>
  );
}
