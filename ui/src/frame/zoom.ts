// Zoom arithmetic of the image viewer.

export const MAX_ZOOM = 8;
export const ZOOM_STEP = 1.25;
const MARGIN = 96;

export function fitScale(stageW: number, stageH: number, imageW: number, imageH: number): number {
  if (imageW <= 0 || imageH <= 0) return 1;
  return Math.max(0.01, Math.min(1, (stageW - MARGIN) / imageW, (stageH - MARGIN) / imageH));
}

export function minZoom(fit: number): number {
  return Math.min(fit, 0.1);
}

export function clampZoom(zoom: number, fit: number): number {
  return Math.min(MAX_ZOOM, Math.max(minZoom(fit), zoom));
}

/** Offset that keeps the image point under (px, py) there when zooming from `from` to `to`. */
export function zoomAround(offset: { x: number; y: number }, px: number, py: number, from: number, to: number): { x: number; y: number } {
  const k = to / from;
  return { x: px - (px - offset.x) * k, y: py - (py - offset.y) * k };
}
