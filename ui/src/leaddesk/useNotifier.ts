// The lead desk notifier of the signed-in user, for as long as the main shell
// is open; its desk part runs while the user leads or administers.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { backend, topics } from "../backend";
import { useConnection } from "../connection/connection";
import { notifyDesktop } from "../desktop";
import { notifierBackend } from "./deskApi";
import { DeskNotifier, type NotifierState } from "./notifier";

const NOTHING: NotifierState = { toasts: [], events: [], unreadEvents: [], unreadTasks: [] };
const noSubscription = () => () => {};

export function useNotifier(userId: string | null, deskAccess: boolean): { notifier: DeskNotifier | null; state: NotifierState } {
  const [notifier, setNotifier] = useState<DeskNotifier | null>(null);
  const { epoch } = useConnection();
  const epochSeen = useRef(epoch);
  useEffect(() => {
    const client = backend();
    const hub = topics();
    if (!client || !hub || !userId) return setNotifier(null);
    const created = new DeskNotifier(
      notifierBackend(client, userId),
      userId,
      hub,
      (title, text, target, person) => void notifyDesktop(title, text, target, person),
    );
    epochSeen.current = epoch;
    created.start();
    setNotifier(created);
    return () => created.stop();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- one notifier per user; the epoch only tells later reconnections apart
  }, [userId]);
  useEffect(() => {
    if (!notifier) return;
    if (deskAccess) notifier.startDesk();
    else notifier.stopDesk();
  }, [notifier, deskAccess]);
  useEffect(() => {
    if (!notifier || epoch === epochSeen.current) return;
    epochSeen.current = epoch;
    notifier.reconnected();
  }, [epoch, notifier]);
  const state = useSyncExternalStore(notifier?.subscribe ?? noSubscription, () => notifier?.current ?? NOTHING);
  return { notifier, state };
}
