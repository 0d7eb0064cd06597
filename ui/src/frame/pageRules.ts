// Page-wide input rules: no context menu outside text fields, and no wheel
// scrolling behind an open overlay.

/** Elements marked as overlays: modal and drawer backdrops and the image viewer. */
export const OVERLAY_SELECTOR = "[data-overlay]";

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return target.closest("input, textarea, [contenteditable=''], [contenteditable='true']") !== null;
}

/** True when `el` or an ancestor up to `stop` can still scroll in the wheel's direction. */
export function canScroll(el: Element | null, stop: Element, dx: number, dy: number): boolean {
  for (let node = el; node; node = node.parentElement) {
    const style = getComputedStyle(node);
    if (dy !== 0 && /(auto|scroll)/.test(style.overflowY)) {
      const max = node.scrollHeight - node.clientHeight;
      if (dy < 0 ? node.scrollTop > 1 : node.scrollTop < max - 1) return true;
    }
    if (dx !== 0 && /(auto|scroll)/.test(style.overflowX)) {
      const max = node.scrollWidth - node.clientWidth;
      if (dx < 0 ? node.scrollLeft > 1 : node.scrollLeft < max - 1) return true;
    }
    if (node === stop) break;
  }
  return false;
}

export function installPageRules(doc: Document = document): () => void {
  const onContextMenu = (e: Event) => {
    if (!isEditable(e.target)) e.preventDefault();
  };
  const onWheel = (e: WheelEvent) => {
    const overlays = doc.querySelectorAll(OVERLAY_SELECTOR);
    if (overlays.length === 0) return;
    const top = overlays[overlays.length - 1]!;
    const target = e.target instanceof Element ? e.target : null;
    if (target && top.contains(target) && canScroll(target, top, e.deltaX, e.deltaY)) return;
    e.preventDefault();
  };
  doc.addEventListener("contextmenu", onContextMenu);
  doc.addEventListener("wheel", onWheel, { passive: false });
  return () => {
    doc.removeEventListener("contextmenu", onContextMenu);
    doc.removeEventListener("wheel", onWheel);
  };
}
