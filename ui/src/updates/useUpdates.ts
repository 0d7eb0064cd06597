import { useSyncExternalStore } from "react";
import { updateStore, type UpdateState, type UpdateStore } from "./store";

/** The update state, re-rendering on every change. */
export function useUpdates(store: UpdateStore = updateStore): UpdateState {
  return useSyncExternalStore(store.subscribe, store.getState);
}
