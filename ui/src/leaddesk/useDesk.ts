// The lead desk's data for the signed-in lead or admin (see ./deskStore):
// made the first time the desk shows and kept, live, for as long as the
// user stays the same; a desk shown again reads only what it missed.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { backend, topics } from "../backend";
import { useConnection } from "../connection/connection";
import { deskBackend } from "./deskApi";
import { DeskStore, type DeskActions, type DeskData, type DeskState } from "./deskStore";

export interface Desk {
  data: DeskData | null;
  error: string | null;
  /** Brings the desk up to date where it missed something; live rows keep the rest current. */
  reload: () => Promise<void>;
  /** Reads the parts that failed again now. */
  retry: () => void;
  /** Null until the desk has shown for the user. */
  actions: DeskActions | null;
}

const NOTHING: DeskState = { data: null, error: null };
const noSubscription = () => () => {};

export function useDesk(me: string | null, showing: boolean): Desk {
  const { epoch } = useConnection();
  // The user the desk has shown for: the store lives from then on.
  const [shownFor, setShownFor] = useState<string | null>(null);
  useEffect(() => {
    if (me && showing) setShownFor(me);
  }, [me, showing]);
  const key = me && shownFor === me ? me : null;
  const [store, setStore] = useState<DeskStore | null>(null);
  const epochSeen = useRef(epoch);
  useEffect(() => {
    const client = backend();
    const hub = topics();
    if (!key || !client || !hub) return setStore(null);
    const created = new DeskStore(deskBackend(client, key), key, hub);
    epochSeen.current = epoch;
    created.start();
    setStore(created);
    return () => created.stop();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one store per user; the epoch only tells later reconnections apart
  }, [key]);
  useEffect(() => store?.setShowing(showing), [store, showing]);
  useEffect(() => {
    if (!store || epoch === epochSeen.current) return;
    epochSeen.current = epoch;
    store.reconnected();
  }, [store, epoch]);
  const state = useSyncExternalStore(store?.subscribe ?? noSubscription, () => store?.current ?? NOTHING);
  const reload = useCallback(async () => store?.refresh(), [store]);
  const retry = useCallback(() => store?.retry(), [store]);
  return { data: key ? state.data : null, error: key ? state.error : null, reload, retry, actions: store };
}
