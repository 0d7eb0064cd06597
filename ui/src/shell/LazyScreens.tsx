// The large screens most people do not open at start. Each is its own script,
// fetched the first time it is shown; their rails and the state behind them
// stay in the main script, so they keep working while the screen loads.
import { lazy, Suspense, useEffect, useState, type ReactNode } from "react";
import { LoadingRows } from "../widgets/LoadingRows";

export const VaultScreen = lazy(() => import("../vault/VaultScreen").then((m) => ({ default: m.VaultScreen })));
export const LeadDesk = lazy(() => import("../leaddesk/LeadDesk").then((m) => ({ default: m.LeadDesk })));
export const CaptureScreen = lazy(() => import("../recorder/CaptureScreen").then((m) => ({ default: m.CaptureScreen })));
export const TrackerScreen = lazy(() => import("../timer/Tracker").then((m) => ({ default: m.TrackerScreen })));
export const RoomView = lazy(() => import("../rooms/RoomView").then((m) => ({ default: m.RoomView })));

/** A screen script comes from the program's own files, so it is usually there at once; rows show only if it is not. */
export const LOADING_DELAY_MS = 200;

function LoadingScreen() {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => setShown(true), LOADING_DELAY_MS);
    return () => clearTimeout(t);
  }, []);
  return shown ? (
    <section className="screen" aria-busy="true">
      <div className="screen__body">
        <LoadingRows />
      </div>
    </section>
  ) : null;
}

/** Holds the place of a screen whose script is still loading. */
export function ScreenLoading({ children }: { children: ReactNode }) {
  return <Suspense fallback={<LoadingScreen />}>{children}</Suspense>;
}
