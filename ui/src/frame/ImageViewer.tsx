import { useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent, type WheelEvent } from "react";
import { MAX_ZOOM, ZOOM_STEP, clampZoom, fitScale, minZoom, zoomAround } from "./zoom";
import "./frame.css";

export interface ImageViewerProps {
  src: string;
  name: string;
  onClose: () => void;
  onSave?: () => Promise<void>;
}

/**
 * A full-page viewer for one image. The offset is the image centre's
 * distance from the stage centre, in pixels.
 */
export function ImageViewer({ src, name, onClose, onSave }: ImageViewerProps) {
  const stageRef = useRef<HTMLDivElement>(null);
  const [natural, setNatural] = useState({ w: 0, h: 0 });
  const [stage, setStage] = useState({ w: 0, h: 0 });
  const [zoom, setZoom] = useState<number | "fit">("fit");
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const [saveError, setSaveError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const drag = useRef<{ x: number; y: number; ox: number; oy: number; moved: boolean; onImage: boolean } | null>(null);

  const fit = fitScale(stage.w, stage.h, natural.w, natural.h);
  const scale = zoom === "fit" ? fit : zoom;

  useLayoutEffect(() => {
    const el = stageRef.current;
    if (!el) return;
    const measure = () => setStage({ w: el.clientWidth, h: el.clientHeight });
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(el);
    return () => observer?.disconnect();
  }, []);

  const applyZoom = useCallback(
    (next: number, around?: { x: number; y: number }) => {
      const to = clampZoom(next, fit);
      if (around) setOffset((o) => zoomAround(o, around.x, around.y, scale, to));
      if (Math.abs(to - fit) < 1e-9) {
        setZoom("fit");
        setOffset({ x: 0, y: 0 });
      } else {
        setZoom(to);
      }
    },
    [fit, scale],
  );

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      let handled = true;
      if (e.key === "Escape") onClose();
      else if (e.key === "+" || e.key === "=") applyZoom(scale * ZOOM_STEP);
      else if (e.key === "-") applyZoom(scale / ZOOM_STEP);
      else if (e.key === "0") applyZoom(fit);
      else handled = false;
      if (handled) {
        e.preventDefault();
        e.stopImmediatePropagation();
      }
    };
    window.addEventListener("keydown", onKey, { capture: true });
    return () => window.removeEventListener("keydown", onKey, { capture: true });
  }, [applyZoom, scale, fit, onClose]);

  const pointFromCentre = (clientX: number, clientY: number) => {
    const rect = stageRef.current!.getBoundingClientRect();
    return { x: clientX - rect.left - rect.width / 2, y: clientY - rect.top - rect.height / 2 };
  };

  const onWheel = (e: WheelEvent) => {
    if (!e.ctrlKey) return;
    applyZoom(scale * Math.exp(-0.0025 * e.deltaY), pointFromCentre(e.clientX, e.clientY));
  };

  const onPointerDown = (e: PointerEvent) => {
    if (e.button !== 0) return;
    drag.current = {
      x: e.clientX,
      y: e.clientY,
      ox: offset.x,
      oy: offset.y,
      moved: false,
      onImage: (e.target as HTMLElement).tagName === "IMG",
    };
  };
  const onPointerMove = (e: PointerEvent) => {
    const d = drag.current;
    if (!d) return;
    const dx = e.clientX - d.x;
    const dy = e.clientY - d.y;
    if (!d.moved && Math.hypot(dx, dy) < 4) return;
    d.moved = true;
    setOffset({ x: d.ox + dx, y: d.oy + dy });
  };
  const onPointerUp = () => {
    const d = drag.current;
    drag.current = null;
    if (d && !d.moved && !d.onImage) onClose();
  };

  const save = async () => {
    if (!onSave) return;
    setSaving(true);
    setSaveError(null);
    try {
      await onSave();
    } catch (e) {
      setSaveError(e instanceof Error && e.message ? e.message : "Could not save the image.");
    } finally {
      setSaving(false);
    }
  };

  const percent = Math.round(scale * 100);
  return (
    <div className="viewer" role="dialog" aria-modal="true" aria-label={name} data-overlay="">
      <div className="viewer__top">
        <span className="viewer__name">{name}</span>
        <div className="viewer__zoom" role="group" aria-label="Zoom">
          <button type="button" aria-label="Zoom out" title="Zoom out (-)" disabled={scale <= minZoom(fit) + 1e-9} onClick={() => applyZoom(scale / ZOOM_STEP)}>
            −
          </button>
          <button type="button" className="viewer__percent" title="Actual size" onClick={() => applyZoom(1)}>
            {percent}%
          </button>
          <button type="button" aria-label="Zoom in" title="Zoom in (+)" disabled={scale >= MAX_ZOOM - 1e-9} onClick={() => applyZoom(scale * ZOOM_STEP)}>
            +
          </button>
          <button type="button" aria-label="Fit to window" title="Fit to window (0)" disabled={zoom === "fit"} onClick={() => applyZoom(fit)}>
            Fit
          </button>
        </div>
        {onSave && (
          <button type="button" className="viewer__save" onClick={() => void save()} disabled={saving}>
            Save image
          </button>
        )}
        <button type="button" className="viewer__close" aria-label="Close" title="Close" onClick={onClose}>
          ×
        </button>
      </div>
      {saveError && (
        <p className="viewer__error" role="alert">
          {saveError}
        </p>
      )}
      <div ref={stageRef} className="viewer__stage" onWheel={onWheel} onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={onPointerUp}>
        <img
          src={src}
          alt={name}
          draggable={false}
          onLoad={(e) => setNatural({ w: e.currentTarget.naturalWidth, h: e.currentTarget.naturalHeight })}
          onDoubleClick={(e) => {
            const target = zoom === "fit" ? Math.max(1, 2 * fit) : fit;
            applyZoom(target, pointFromCentre(e.clientX, e.clientY));
          }}
          style={{
            width: natural.w ? natural.w * scale : undefined,
            height: natural.h ? natural.h * scale : undefined,
            transform: `translate(${offset.x}px, ${offset.y}px)`,
          }}
        />
      </div>
    </div>
  );
}
