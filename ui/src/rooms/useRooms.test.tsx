import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { loadRoomDetail, loadRooms, type RoomDetail, type RoomSummary } from "./roomsApi";
import { useRoomDetail, useRoomList } from "./useRooms";

const connection = vi.hoisted(() => ({ epoch: 0 }));
vi.mock("../backend", () => ({ backend: () => ({}), topics: () => null }));
vi.mock("../connection/connection", () => ({ useConnection: () => ({ epoch: connection.epoch }) }));
vi.mock("./roomsApi", () => ({ loadRoomDetail: vi.fn(), loadRooms: vi.fn() }));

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
