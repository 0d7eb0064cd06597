import { Fragment, useEffect, useRef, useState } from "react";
import { DEFAULT_SHORTCUT, isDesktop, openShortcut, setOpenShortcut } from "../desktop";
import { platformTexts } from "../platform/texts";
import { SettingRow } from "../widgets/SettingRow";
import { keyCaps, recordKey } from "./shortcut";
import { messageOf, useCoreValue } from "./useCoreValue";

function KeyCaps({ shortcut }: { shortcut: string }) {
  return (
    <span className="keycaps" aria-label={keyCaps(shortcut).join(" + ")}>
      {keyCaps(shortcut).map((cap, i) => (
        <Fragment key={i}>
          {i > 0 && (
            <span className="keycaps__plus" aria-hidden="true">
              +
            </span>
          )}
          <kbd className="keycap">{cap}</kbd>
        </Fragment>
      ))}
    </span>
  );
}

export function ShortcutSection() {
  const { value: state, setValue: setState, error, setError } = useCoreValue(openShortcut, "Could not load the shortcut.");
  const [recording, setRecording] = useState(false);
  const [saving, setSaving] = useState(false);
  // Keyboard focus moves between "Change shortcut" and "Cancel" as they swap.
  const changeRef = useRef<HTMLButtonElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const recordedRef = useRef(false);
  useEffect(() => {
    if (recording) {
      recordedRef.current = true;
      cancelRef.current?.focus();
    } else if (recordedRef.current && !saving) {
      recordedRef.current = false;
      changeRef.current?.focus();
    }
  }, [recording, saving]);

  const save = (text: string) => {
    setSaving(true);
    setOpenShortcut(text)
      .then((saved) => saved && setState(saved))
      .catch((err: unknown) => setError(messageOf(err, "Could not change the shortcut.")))
      .finally(() => setSaving(false));
  };

  // While recording, every key press in the page belongs to the recorder.
  useEffect(() => {
    if (!recording) return;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      const result = recordKey(e);
      if (result.kind === "cancel") setRecording(false);
      else if (result.kind === "refuse") setError(result.message);
      else if (result.kind === "shortcut") {
        setRecording(false);
        setError("");
        save(result.text);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the key listener lives for one recording
  }, [recording]);

  if (!isDesktop()) return <p className="settings-note">This setting is only in the Tallowin desktop app.</p>;

  const saved = state?.shortcut ?? "";
  return (
    <div className="settings-group">
      <SettingRow title="Open Tallowin" hint={platformTexts.shortcutHint}>
        {recording ? (
          <span className="keycaps keycaps--recording" role="status">
            Press keys…
          </span>
        ) : state && saved ? (
          <KeyCaps shortcut={saved} />
        ) : state ? (
          <span className="keycaps keycaps--off">Off</span>
        ) : null}
      </SettingRow>
      {recording && <p className="setting-row__hint">{platformTexts.recordingHint}</p>}
      {state && saved && !state.active && !recording && (
        <p className="notice" role="status">
          Another app is using this shortcut, so it isn't working. Choose a different one.
        </p>
      )}
      <div className="settings-buttons">
        {recording ? (
          <button ref={cancelRef} type="button" className="btn" onClick={() => setRecording(false)}>
            Cancel
          </button>
        ) : (
          <>
            <button
              ref={changeRef}
              type="button"
              className="btn btn--primary"
              disabled={!state || saving}
              onClick={() => {
                setError("");
                setRecording(true);
              }}>
              {saving ? "Saving…" : "Change shortcut"}
            </button>
            {state && saved !== DEFAULT_SHORTCUT && (
              <button type="button" className="btn" disabled={saving} onClick={() => save(DEFAULT_SHORTCUT)}>
                {`Reset to ${keyCaps(DEFAULT_SHORTCUT).join(" + ")}`}
              </button>
            )}
            {saved && (
              <button type="button" className="btn btn--ghost" disabled={saving} onClick={() => save("")}>
                Turn off
              </button>
            )}
          </>
        )}
      </div>
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
