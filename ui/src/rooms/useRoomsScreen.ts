// What the Rooms screen does: which room shows, and joining and leaving,
// which also reload the conversation list and open or close the room's chat.
import { useEffect, useState } from "react";
import { backend } from "../backend";
import { ChatError } from "../chat/chatApi";
import type { ChatStore } from "../chat/store";
import { joinRoom, leaveRoom, type RoomSummary } from "./roomsApi";
import { useRoomList, type RoomList } from "./useRooms";

export interface RoomsScreen {
  list: RoomList;
  /** The room shown: the chosen one, or the open conversation when it is a room. */
  shown: RoomSummary | null;
  joiningId: string | null;
  error: string | null;
  choose: (room: RoomSummary) => void;
  join: (room: RoomSummary) => Promise<void>;
  leave: (room: RoomSummary) => Promise<void>;
}

export function useRoomsScreen(chat: ChatStore | null, userId: string | null, openId: string | null): RoomsScreen {
  const list = useRoomList(chat ? userId : null);
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [joiningId, setJoiningId] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const openRoom = list.rooms.some((r) => r.id === openId) ? openId : null;
  // A room opened in team chat (from a notification, say) is the one shown.
  useEffect(() => {
    if (openRoom) setChosenId(openRoom);
  }, [openRoom]);
  const shownId = chosenId ?? openRoom;

  const choose = (room: RoomSummary) => {
    setChosenId(room.id);
    setError(null);
    if (room.joined) chat?.open(room.id, null, "rooms");
    else chat?.forgetRoom();
  };

  const join = async (room: RoomSummary) => {
    const client = backend();
    if (!client || !chat) return;
    setJoiningId(room.id);
    setError(null);
    try {
      await joinRoom(client, room.id);
      await Promise.all([chat.reloadList(), list.reload()]);
      setChosenId(room.id);
      chat.open(room.id, null, "rooms");
      chat.focusComposer(room.id);
    } catch (e) {
      setError(e instanceof ChatError ? e.message : "Could not join that room.");
    } finally {
      setJoiningId(null);
    }
  };

  const leave = async (room: RoomSummary) => {
    const client = backend();
    if (!client || !chat) return;
    setJoiningId(room.id);
    setError(null);
    try {
      await leaveRoom(client, room.id);
      if (chat.current.openId === room.id) chat.close();
      await Promise.all([chat.reloadList(), list.reload()]);
    } catch (e) {
      setError(e instanceof ChatError ? e.message : "Could not leave that room.");
    } finally {
      setJoiningId(null);
    }
  };

  return { list, shown: list.rooms.find((r) => r.id === shownId) ?? null, joiningId, error, choose, join, leave };
}
