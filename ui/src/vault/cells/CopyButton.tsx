import { useEffect, useState } from "react";
import { VaultIcon } from "../VaultIcon";

/** Puts a text on the clipboard, with the page's own copy as the fallback. */
export async function copyToClipboard(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    const area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.append(area);
    area.select();
    document.execCommand("copy");
    area.remove();
  }
}

/** A copy button titled "Copy", then "Copied" for 1.5 seconds. */
export function CopyButton({ label, text, visibleText }: { label: string; text: string; visibleText?: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(t);
  }, [copied]);
  return (
    <button type="button" className={`vault-copy${visibleText ? " vault-copy--text" : ""}${copied ? " is-copied" : ""}`}
      aria-label={label} title={copied ? "Copied" : "Copy"}
      onClick={(e) => {
        e.stopPropagation();
        void copyToClipboard(text).then(() => setCopied(true));
      }}>
      <VaultIcon name={copied ? "check" : "copy"} size={14} />
      {visibleText}
    </button>
  );
}
