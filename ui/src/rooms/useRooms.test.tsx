import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { fakeTopics } from "../live/fakeTopics";
import { loadRoomDetail, loadRooms, sortRooms, type RoomDetail, type RoomSummary } from "./roomsApi";
import { ROOM_CHANGES_TOPIC, useRoomDetail, useRoomList } from "./useRooms";

const connection = vi.hoisted(() => ({ epoch: 0 }));
const hub = vi.hoisted(() => ({ topics: null as null | ReturnType<typeof import("../live/fakeTopics").fakeTopics> }));
vi.mock("../backend", () => ({ backend: () => ({}), topics: () => hub.topics?.topics ?? null }));
vi.mock("../connection/connection", () => ({ useConnection: () => ({ epoch: connection.epoch }) }));
vi.mock("./roomsApi", async (original) => ({ ...(await original<typeof import("./roomsApi")>()), loadRoomDetail: vi.fn(), loadRooms: vi.fn() }));

const detail = (page: string): RoomDetail => ({
  page,
  pageUpdatedAt: null,
  form: null,
  submissions: [],
  links: [],
  members: [],
  memberCount: 0,
  moreMembers: null,
});

describe("useRoomDetail", () => {
  it("keeps the shown detail while joining reads it again, and starts afresh for another room", async () => {
    let answer: (d: RoomDetail) => void = () => {};
    vi.mocked(loadRoomDetail).mockImplementation(() => new Promise((ok) => (answer = ok)));
    const { result, rerender } = renderHook(({ room, joined }) => useRoomDetail("me", room, joined), { initialProps: { room: "r1", joined: false } });
    act(() => answer(detail("outside")));
    await waitFor(() => expect(result.current.detail?.page).toBe("outside"));

    // Joining: the old detail stays on screen until the member's view arrives.
    rerender({ room: "r1", joined: true });
    expect(result.current.detail?.page).toBe("outside");
    act(() => answer(detail("member")));
    await waitFor(() => expect(result.current.detail?.page).toBe("member"));

    // Another room shows nothing of the last one.
    rerender({ room: "r2", joined: true });
    expect(result.current.detail).toBeNull();
  });
});

describe("useRoomList", () => {
  it("keeps the list shown while it is read again after a reconnection", async () => {
    const room = { id: "r1", title: "Welcome" } as RoomSummary;
    let answer: (rooms: RoomSummary[]) => void = () => {};
    vi.mocked(loadRooms).mockImplementation(() => new Promise((ok) => (answer = ok)));
    const { result, rerender } = renderHook(() => useRoomList("me"));
    act(() => answer([room]));
    await waitFor(() => expect(result.current.rooms).toEqual([room]));

    connection.epoch++;
    rerender();
    expect(result.current.rooms).toEqual([room]);
    expect(result.current.loading).toBe(false);
    act(() => answer([]));
    await waitFor(() => expect(result.current.rooms).toEqual([]));
  });
});

describe("the room list", () => {
  it("shows the user's rooms first, each part in the order people read titles", () => {
    const room = (title: string, joined: boolean) => ({ id: title, title, description: "", slug: null, joined });
    const rooms = [room("Topic 10", false), room("topic 2", false), room("Welcome", true), room("Topic 1", true)];
    expect(sortRooms(rooms).map((r) => r.title)).toEqual(["Topic 1", "Welcome", "topic 2", "Topic 10"]);
  });

  it("reads the list again when a room is added while the user is signed in, or after its topic was away", async () => {
    hub.topics = fakeTopics();
    vi.mocked(loadRooms).mockResolvedValue([]);
    renderHook(() => useRoomList("me"));
    await waitFor(() => expect(loadRooms).toHaveBeenCalledTimes(1));
    vi.mocked(loadRooms).mockClear();
    hub.topics.deliver(ROOM_CHANGES_TOPIC, "INSERT", { record: { id: "r9", title: "New" } });
    hub.topics.deliver(ROOM_CHANGES_TOPIC, "INSERT", { record: { id: "r10", title: "Newer" } });
    await waitFor(() => expect(loadRooms).toHaveBeenCalledTimes(1));
    hub.topics.join(ROOM_CHANGES_TOPIC, true);
    await waitFor(() => expect(loadRooms).toHaveBeenCalledTimes(2));
    hub.topics = null;
  });
});
