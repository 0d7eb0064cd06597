import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useLostConnectionHeadline } from "./context";

describe("the offline banner after a lost connection", () => {
  afterEach(() => vi.restoreAllMocks());

  it("says whether the computer's network is down or only the team server cannot be reached", () => {
    const online = vi.spyOn(navigator, "onLine", "get").mockReturnValue(true);
    const { result } = renderHook(() => useLostConnectionHeadline());
    expect(result.current).toBe("Tallowin can't reach the team server.");
    online.mockReturnValue(false);
    act(() => void window.dispatchEvent(new Event("offline")));
    expect(result.current).toBe("No internet connection.");
  });
});
