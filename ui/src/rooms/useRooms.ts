// The room list of the signed-in user, and one room's detail; both read again
// when asked and when the backend is reachable again. The list also follows
// the rooms' own topic: a room added, renamed or removed while the user is
// signed in shows without anything opened again.
import { useCallback, useEffect, useRef, useState } from "react";
import { backend, topics } from "../backend";
import { ChatError } from "../chat/chatApi";
import { useConnection } from "../connection/connection";
import { loadRoomDetail, loadRooms, type RoomDetail, type RoomSummary } from "./roomsApi";

export interface RoomList {
  rooms: RoomSummary[];
  loading: boolean;
  error: string | null;
  reload: () => Promise<void>;
}

/** The topic on which every signed-in user hears rooms being added, changed and removed. */
export const ROOM_CHANGES_TOPIC = "room-changes";
/** A burst of room changes (an admin adding several) reads the list once. */
const ROOM_CHANGES_SETTLE_MS = 300;

export function useRoomList(userId: string | null): RoomList {
  const { epoch } = useConnection();
  const [rooms, setRooms] = useState<RoomSummary[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const run = useRef(0);
  const reload = useCallback(async () => {
    const client = backend();
    if (!client || !userId) return;
    const mine = ++run.current;
    try {
      const list = await loadRooms(client, userId);
      if (mine === run.current) {
        setRooms(list);
        setError(null);
      }
    } catch (e) {
      if (mine === run.current) setError(e instanceof ChatError ? e.message : "Could not load rooms.");
    } finally {
      if (mine === run.current) setLoading(false);
    }
  }, [userId]);
  // Another user starts from nothing; when the backend is reachable again
  // the list shown stays until the new one arrives.
  useEffect(() => {
    setRooms([]);
    setLoading(true);
  }, [userId]);
  useEffect(() => {
    void reload();
  }, [reload, epoch]);
  useEffect(() => {
    if (!userId) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const soon = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => void reload(), ROOM_CHANGES_SETTLE_MS);
    };
    const stop = topics()?.listen(ROOM_CHANGES_TOPIC, {
      broadcast: soon,
      // Changes made while the topic was away are read again.
      joined: (again) => again && soon(),
    });
    return () => {
      if (timer) clearTimeout(timer);
      stop?.();
    };
  }, [userId, reload]);
  return { rooms, loading, error, reload };
}

/**
 * One room's detail, read when the room opens, when `membership` changes,
 * and whenever the room's row changes.
 */
export function useRoomDetail(userId: string, roomId: string, membership: boolean) {
  const [detail, setDetail] = useState<RoomDetail | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = useRef(0);
  const reload = useCallback(async () => {
    const client = backend();
    if (!client) return;
    const mine = ++run.current;
    try {
      const loaded = await loadRoomDetail(client, userId, roomId);
      if (mine === run.current) {
        setDetail(loaded);
        setError(null);
      }
    } catch (e) {
      if (mine === run.current) setError(e instanceof ChatError ? e.message : "Could not load this room.");
    }
  }, [userId, roomId]);
  // Another room starts from nothing; a change of membership keeps what is
  // shown until the new detail arrives, so a form the user has begun to
  // fill in stays as it is.
  useEffect(() => {
    setDetail(null);
    setError(null);
  }, [userId, roomId]);
  useEffect(() => {
    void reload();
  }, [reload, membership]);
  // The room's row changed (its page was edited), or the topic came back after a gap.
  useEffect(
    () =>
      topics()?.listen(`conversation:${roomId}`, {
        broadcast: () => void reload(),
        joined: (again) => again && void reload(),
      }),
    [roomId, reload],
  );
  return { detail, error, reload, setDetail };
}
