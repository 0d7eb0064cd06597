// Attached files as chips: open, show in folder, an image preview that is
// asked for only once it scrolls into view, and in edit mode remove and
// attach.
import { useEffect, useRef, useState } from "react";
import { withAttached, without } from "../cellInput";
import { fileName, isImageName, textsOf } from "../model";
import { VaultIcon } from "../VaultIcon";
import { failureText, useCellEnv } from "./env";

const REMOVE_TITLE = "Remove from this cell. The file stays in the attachments folder.";
const SHOWN_IN_A_LINE = 3;
const ATTACH_TITLE = "Copies the files into this table's folder inside the attachments folder next to the Vault file";

/** A thumbnail whose image is asked for once it is in view; a failure is asked again when it comes back into view. */
function Thumbnail({ reference, name }: { reference: string; name: string }) {
  const env = useCellEnv();
  const button = useRef<HTMLButtonElement>(null);
  const [src, setSrc] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    const el = button.current;
    if (!el || src) return;
    let alive = true;
    const load = () =>
      env.previews.get(env.path, reference).then(
        (url) => alive && (setSrc(url), setFailed(false)),
        () => alive && setFailed(true),
      );
    if (typeof IntersectionObserver === "undefined") {
      void load();
      return () => void (alive = false);
    }
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) void load();
    });
    observer.observe(el);
    return () => {
      alive = false;
      observer.disconnect();
    };
  }, [env.path, env.previews, reference, src]);

  const view = () => {
    if (src) return env.openImage(src, name);
    env.previews.get(env.path, reference).then(
      (url) => {
        setSrc(url);
        env.openImage(url, name);
      },
      (e: unknown) => env.showError(failureText(e)),
    );
  };

  return (
    <button
      ref={button}
      type="button"
      className={`file-chip__thumb${failed ? " is-failed" : ""}`}
      aria-label={`View ${name}`}
      title={failed ? `${name} could not be previewed` : `View ${name}`}
      onClick={view}>
      {src ? <img src={src} alt="" loading="lazy" /> : <VaultIcon name="image" size={16} />}
    </button>
  );
}

export function FileChips({
  value,
  previews,
  editing,
  onChange,
}: {
  value: unknown;
  previews: boolean;
  editing: boolean;
  onChange?: (value: string[] | null) => void;
}) {
  const env = useCellEnv();
  const references = textsOf(value);
  // The cell as it is when the dialog answers, which may be later than the press.
  const latest = useRef(references);
  latest.current = references;
  const [busy, setBusy] = useState(false);

  const run = (work: Promise<void>) => void work.catch((e: unknown) => env.showError(failureText(e)));
  const attach = () => {
    setBusy(true);
    env.files.attach(env.path, env.tableName).then(
      (added) => {
        setBusy(false);
        if (added) onChange?.(withAttached(latest.current, added));
      },
      (e: unknown) => {
        setBusy(false);
        env.showError(failureText(e));
      },
    );
  };

  return (
    <div className="file-chips">
      {references.map((reference) => {
        const name = fileName(reference);
        return (
          <span key={reference} className="file-chip">
            {previews && isImageName(name) && <Thumbnail reference={reference} name={name} />}
            <button type="button" className="file-chip__name" title={`Open ${name}`} onClick={() => run(env.files.open(env.path, reference))}>
              {!(previews && isImageName(name)) && <VaultIcon name="file" size={14} />}
              <span>{name}</span>
            </button>
            <button
              type="button"
              className="file-chip__icon"
              title="Show in folder"
              aria-label={`Show ${name} in its folder`}
              onClick={() => run(env.files.reveal(env.path, reference))}>
              <VaultIcon name="folder" size={14} />
            </button>
            {editing && (
              <button
                type="button"
                className="file-chip__icon"
                title={REMOVE_TITLE}
                aria-label={`Remove ${name}`}
                onClick={() => onChange?.(without(references, reference))}>
                <VaultIcon name="close" size={14} />
              </button>
            )}
          </span>
        );
      })}
      {/* A grid row of one line shows the first few chips and counts the others. */}
      {!editing && references.length > SHOWN_IN_A_LINE && (
        <span className="file-chips__more" title={references.slice(SHOWN_IN_A_LINE).map(fileName).join("\n")}>
          +{references.length - SHOWN_IN_A_LINE}
        </span>
      )}
      {editing && (
        <button type="button" className="btn btn--small vault-add" title={ATTACH_TITLE} disabled={busy} onClick={attach}>
          <VaultIcon name="plus" size={14} /> Attach files
        </button>
      )}
    </div>
  );
}
