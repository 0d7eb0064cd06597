// The lead desk's data for the signed-in lead or admin: loaded when the desk
// shows, and again on request; a failed reload keeps the data shown.
import { useCallback, useEffect, useRef, useState } from "react";
import { backend } from "../backend";
import { useConnection } from "../connection/connection";
import { DeskError, loadDesk, type DeskData } from "./deskApi";

export interface Desk {
  data: DeskData | null;
  error: string | null;
  reload: () => Promise<void>;
}

export function useDesk(me: string | null, showing: boolean): Desk {
  const { epoch } = useConnection();
  const [data, setData] = useState<DeskData | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = useRef(0);
  const reload = useCallback(async () => {
    const client = backend();
    if (!client || !me) return;
    const mine = ++run.current;
    try {
      const loaded = await loadDesk(client, me);
      if (mine === run.current) {
        setData(loaded);
        setError(null);
      }
    } catch (e) {
      if (mine === run.current) setError(e instanceof DeskError && e.message ? e.message : "Could not load LeadDesk.");
    }
  }, [me]);
  useEffect(() => {
    if (showing) void reload();
  }, [showing, reload, epoch]);
  return { data, error, reload };
}
