import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { loadRoomDetail, type RoomDetail } from "./roomsApi";
import { useRoomDetail } from "./useRooms";

vi.mock("../backend", () => ({ backend: () => ({}), openChannel: () => () => {} }));
vi.mock("./roomsApi", () => ({ loadRoomDetail: vi.fn() }));

const detail = (page: string): RoomDetail => ({ page, pageUpdatedAt: null, form: null, submissions: [], links: [], members: [] });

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
