// The Capture screen: the Record tab (sources, start, pause, stop) and the
// Recordings tab (the saved files). The recorder
// itself lives at the root (context.tsx); these only show it and ask it.
import { useEffect, useRef, useState } from "react";
import type { RecordingEntry } from "../desktop";
import { platformTexts } from "../platform/texts";
import { ConfirmDialog } from "../shell/Dialogs";
import { EmptyState } from "../shell/Placeholder";
import { SettingRow } from "../widgets/SettingRow";
import { Switch } from "../widgets/Switch";
import { CAPTURE_TABS, liveText, type CaptureTab } from "./CaptureRail";
import { useRecorder, useRecorderState } from "./context";
import { formatSize } from "./formats";
import type { Sources } from "./preferences";
import { isLive, type Recorder, type RecorderState } from "./recorder";
import "../settings/settings.css";
import "./recorder.css";

const SOURCES: Array<{ id: keyof Sources; title: string; hint: string }> = [
  { id: "screen", title: "Screen", hint: platformTexts.screenPickerHint },
  { id: "mic", title: "Microphone", hint: "Your voice." },
  { id: "speaker", title: "Speaker", hint: "Everything your computer plays, such as the other people in a call or a video." },
];

const whenFormat = new Intl.DateTimeFormat(undefined, { dateStyle: "medium", timeStyle: "short" });

function Controls({ recorder, state }: { recorder: Recorder; state: RecorderState }) {
  const { phase, sources } = state;
  if (phase === "idle" || phase === "starting") {
    const none = !sources.screen && !sources.mic && !sources.speaker;
    return (
      <div className="row">
        <button type="button" className="btn btn--primary" disabled={phase === "starting" || none} onClick={() => void recorder.start()}>
          {phase === "starting" ? "Starting…" : none ? "Turn on something to record" : "Start recording"}
        </button>
      </div>
    );
  }
  const stopping = phase === "stopping";
  return (
    <div className="row">
      <button type="button" className="btn" disabled={stopping} onClick={() => (phase === "paused" ? recorder.resume() : recorder.pause())}>
        {phase === "paused" ? "Resume" : "Pause"}
      </button>
      <button type="button" className="btn btn--danger" disabled={stopping} onClick={() => void recorder.stop()}>
        {stopping ? "Saving…" : "Stop and save"}
      </button>
    </div>
  );
}

function Preview({ stream }: { stream: MediaStream }) {
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const element = video.current;
    if (!element) return;
    element.srcObject = stream;
    return () => {
      element.srcObject = null;
    };
  }, [stream]);
  return <video ref={video} className="capture-preview" aria-label="What is being recorded" muted autoPlay playsInline />;
}

function MicrophoneChoice({ recorder, state }: { recorder: Recorder; state: RecorderState }) {
  const { micId, microphones } = state;
  const remembered = micId !== null && !microphones.some((m) => m.id === micId);
  return (
    <label className="capture-mic">
      <span>Microphone</span>
      <select
        className="input"
        aria-label="Microphone"
        value={micId ?? ""}
        disabled={state.phase !== "idle"}
        onChange={(e) => recorder.setMicrophone(e.target.value || null)}>
        <option value="">Default microphone</option>
        {microphones.map((m) => (
          <option key={m.id} value={m.id}>
            {m.label}
          </option>
        ))}
        {remembered && <option value={micId}>Last chosen microphone</option>}
      </select>
    </label>
  );
}

function SavedLine({ recorder, saved }: { recorder: Recorder; saved: RecordingEntry }) {
  return (
    <div className="capture-saved" role="status">
      <p>
        Saved {saved.name} ({formatSize(saved.size)}).
      </p>
      {recorder.desktop && (
        <div className="row">
          <button type="button" className="btn btn--small" onClick={() => void recorder.open(saved.name)}>
            Open
          </button>
          <button type="button" className="btn btn--small" onClick={() => void recorder.reveal(saved.name)}>
            Show in folder
          </button>
        </div>
      )}
    </div>
  );
}

function RecordTab({ recorder, state }: { recorder: Recorder; state: RecorderState }) {
  useEffect(() => {
    void recorder.loadFolder();
  }, [recorder]);
  const { phase, sources } = state;
  const live = isLive(phase);
  const none = !sources.screen && !sources.mic && !sources.speaker;
  return (
    <div className="capture">
      <div className="capture-hint">
        <p>Record your screen, your microphone and what your computer plays, in any mix.</p>
        <p className="muted">
          {recorder.desktop
            ? `Recordings stay on this computer${state.folder ? `, in ${state.folder}` : ""}. Nothing is uploaded.`
            : "In the browser, the recording downloads when you stop."}
        </p>
      </div>
      {state.error && (
        <p className="form-error" role="alert">
          {state.error}
        </p>
      )}
      {state.warning && (
        <p className="notice" role="status">
          {state.warning}
        </p>
      )}
      {state.actionError && (
        <p className="form-error" role="alert">
          {state.actionError}
        </p>
      )}

      {phase === "stopping" && (
        <p className="capture-status" role="status">
          Saving the recording…
        </p>
      )}
      {live && state.preview && <Preview stream={state.preview} />}
      {live && !state.preview && (
        <p className="capture-status capture-status--live" role="status">
          Recording sound only. Tallowin keeps recording while you use other pages.
        </p>
      )}
      {!live && state.lastSaved && <SavedLine recorder={recorder} saved={state.lastSaved} />}

      <div className="settings-group">
        {SOURCES.map((s) => (
          <SettingRow key={s.id} title={s.title} hint={s.hint}>
            <Switch
              label={`Record ${s.title.toLowerCase()}`}
              checked={sources[s.id]}
              disabled={phase !== "idle"}
              onChange={(on) => recorder.setSource(s.id, on)}
            />
          </SettingRow>
        ))}
        {sources.mic && <MicrophoneChoice recorder={recorder} state={state} />}
      </div>

      {none && <p className="capture-status muted">Turn on at least one of screen, microphone or speaker.</p>}
      <p className="capture-note muted">
        Before you record, check that it is allowed. Client work is usually under an NDA, and people in a call should know they are being recorded.
      </p>
    </div>
  );
}

function RecordingsTab({ recorder, state }: { recorder: Recorder; state: RecorderState }) {
  const [deleting, setDeleting] = useState<string | null>(null);
  useEffect(() => {
    void recorder.refresh();
  }, [recorder]);

  if (!recorder.desktop) {
    return <p className="settings-note">Saved recordings are listed in the Tallowin desktop app. In the browser, they go to your downloads.</p>;
  }
  const { recordings } = state;
  return (
    <div className="capture">
      <p className="capture-folder muted">Saved in {state.folder ?? "your Videos folder"}</p>
      {state.listError && (
        <div className="form-error capture-retry" role="alert">
          <span>{state.listError}</span>
          <button type="button" className="link-button" onClick={() => void recorder.refresh()}>
            Try again
          </button>
        </div>
      )}
      {state.actionError && (
        <p className="form-error" role="alert">
          {state.actionError}
        </p>
      )}
      {recordings === null ? (
        !state.listError && (
          <p className="muted" role="status">
            Loading…
          </p>
        )
      ) : recordings.length === 0 ? (
        <EmptyState icon="capture" text="No recordings yet. Start one from Record." />
      ) : (
        <ul className="recordings" aria-label="Recordings">
          {recordings.map((r) => (
            <li key={r.name} className="recordings__item">
              <div className="recordings__text">
                <span className="recordings__name" title={r.name}>
                  {r.name}
                </span>
                <span className="recordings__detail">
                  {whenFormat.format(new Date(r.modified))} · {formatSize(r.size)}
                </span>
              </div>
              <div className="row">
                <button type="button" className="btn btn--small" onClick={() => void recorder.open(r.name)}>
                  Open
                </button>
                <button type="button" className="btn btn--small" onClick={() => void recorder.reveal(r.name)}>
                  Show in folder
                </button>
                <button type="button" className="btn btn--small btn--danger-ghost" aria-label={`Delete ${r.name}`} onClick={() => setDeleting(r.name)}>
                  Delete
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
      {deleting !== null && (
        <ConfirmDialog
          title="Delete this recording?"
          text={`${deleting} is deleted from this computer. This can't be undone.`}
          actions={[{ label: "Delete", danger: true, run: async () => void recorder.remove(deleting) }]}
          onClose={() => setDeleting(null)}
        />
      )}
    </div>
  );
}

/**
 * The Capture screen at `tab`. `onTab` puts the two tabs in the header, for
 * shells without a side rail.
 */
export function CaptureScreen({ tab, onTab }: { tab: CaptureTab; onTab?: (tab: CaptureTab) => void }) {
  const recorder = useRecorder();
  const state = useRecorderState(recorder);
  if (!recorder || !state) return null;
  const title = CAPTURE_TABS.find((t) => t.id === tab)!.label;
  const live = liveText(state);
  return (
    <section className="screen screen--narrow" aria-labelledby="capture-heading">
      <header className="screen__header">
        <h1 id="capture-heading">{title}</h1>
        {live && <span className={`capture-live${state.phase === "paused" ? " capture-live--paused" : ""}`}>{live}</span>}
        {onTab && (
          <div className="tabs capture-tabs" role="tablist" aria-label="Capture sections">
            {CAPTURE_TABS.map((t) => (
              <button
                key={t.id}
                type="button"
                role="tab"
                className={`tab${t.id === tab ? " is-active" : ""}`}
                aria-selected={t.id === tab}
                onClick={() => onTab(t.id)}>
                {t.label}
              </button>
            ))}
          </div>
        )}
        {tab === "record" && <Controls recorder={recorder} state={state} />}
        {tab === "recordings" && recorder.desktop && (
          <div className="row">
            <button type="button" className="btn" onClick={() => void recorder.openFolder()}>
              Open folder
            </button>
          </div>
        )}
      </header>
      <div className="screen__body">
        {tab === "record" ? <RecordTab recorder={recorder} state={state} /> : <RecordingsTab recorder={recorder} state={state} />}
      </div>
    </section>
  );
}
