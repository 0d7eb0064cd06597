// The one recorder at the root of the interface: it exists while someone is
// signed in (online or offline), so a recording goes on across screens, and
// it is stopped and saved when they sign out.
import { createContext, useContext, useEffect, useState, useSyncExternalStore, type ReactNode } from "react";
import { pageEnvironment } from "./environment";
import { formatElapsed } from "./formats";
import { isLive, Recorder, type RecorderEnv, type RecorderState } from "./recorder";

const RecorderContext = createContext<Recorder | null>(null);

export function RecorderRoot({
  signedIn,
  environment = pageEnvironment,
  children,
}: {
  signedIn: boolean;
  environment?: () => RecorderEnv;
  children: ReactNode;
}) {
  const [recorder, setRecorder] = useState<Recorder | null>(null);
  useEffect(() => {
    if (!signedIn) return;
    const next = new Recorder(environment());
    setRecorder(next);
    return () => {
      setRecorder(null);
      void next.close();
    };
  }, [signedIn, environment]);
  return <RecorderContext.Provider value={recorder}>{children}</RecorderContext.Provider>;
}

export function useRecorder(): Recorder | null {
  return useContext(RecorderContext);
}

const noSubscription = () => () => {};
const nothing = () => null;

/** The recorder's state, kept current; null while there is no recorder. */
export function useRecorderState(recorder: Recorder | null): RecorderState | null {
  return useSyncExternalStore(recorder?.subscribe ?? noSubscription, recorder?.getState ?? nothing);
}

/** The elapsed time for the navigation's live marker while a recording runs; else null. */
export function useLiveMarker(): string | null {
  const state = useRecorderState(useRecorder());
  return state && isLive(state.phase) ? formatElapsed(state.elapsedMs) : null;
}
