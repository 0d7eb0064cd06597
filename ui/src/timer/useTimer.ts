// The work timer in the main shell: one store per signed-in user, stopped
// (its live segment closed) when the window closes, at sign-out and when the
// shell goes away.
import { useEffect, useState, useSyncExternalStore } from "react";
import { backend } from "../backend";
import { idleSeconds } from "../desktop";
import { useSessionStore } from "../session/context";
import { idleSource } from "./idle";
import { TimerStore, type TimerState } from "./store";
import { timerBackend } from "./timerApi";
import { useTracker, type TrackerView } from "./useTracker";

/** The signed-in user's timer store, or null without a user or a backend. */
export function useTimerStore(userId: string | undefined, lead: boolean): TimerStore | null {
  const session = useSessionStore();
  const [store, setStore] = useState<TimerStore | null>(null);

  useEffect(() => {
    const c = backend();
    if (!userId || !c) return;
    const idle = idleSource(idleSeconds, window);
    const timer = new TimerStore(userId, lead, { api: timerBackend(c), idle: idle.read });
    setStore(timer);
    void timer.start();
    const stop = () => void timer.stop();
    window.addEventListener("pagehide", stop);
    // The last write must reach the backend while the session still holds.
    const removeStep = session.beforeSignOut(() => timer.stop());
    return () => {
      removeStep();
      window.removeEventListener("pagehide", stop);
      idle.dispose();
      void timer.stop();
      setStore(null);
    };
    // A change of role reaches the same store through setLead below.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a change of role reaches the same store through setLead
  }, [userId, session]);

  useEffect(() => store?.setLead(lead), [store, lead]);
  return store;
}

const OFF: TimerState = { lead: false, optedIn: null, live: null, writes: 0 };
const noStore = () => () => {};

export function useTimerState(store: TimerStore | null): TimerState {
  return useSyncExternalStore(store ? store.subscribe : noStore, () => store?.current ?? OFF);
}

export interface WorkTimer {
  store: TimerStore | null;
  state: TimerState;
  view: TrackerView;
}

/** The recorder of the signed-in user and what the Tracker screen shows while `showing`. */
export function useWorkTimer(userId: string | undefined, lead: boolean, showing: boolean): WorkTimer {
  const store = useTimerStore(userId, lead);
  const state = useTimerState(store);
  const view = useTracker(userId, state, showing);
  return { store, state, view };
}
