// The copy button of a cell: light enough for every cell of the grid (no
// state, no effects, its icon drawn by CSS), working out its text only when
// pressed.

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

const COPIED_MS = 1500;

/** A copy button titled "Copy", then "Copied" for 1.5 seconds (a plain element, drawn in many cells). */
export function copyButton(label: string, text: () => string) {
  return (
    <button
      type="button"
      className="vault-copy"
      aria-label={label}
      title="Copy"
      onClick={(e) => {
        e.stopPropagation();
        const button = e.currentTarget;
        void copyToClipboard(text()).then(() => {
          button.title = "Copied";
          button.classList.add("is-copied");
          setTimeout(() => {
            button.title = "Copy";
            button.classList.remove("is-copied");
          }, COPIED_MS);
        });
      }}
    />
  );
}
