import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useAttachment } from "./attachment";

describe("the file for the next local message", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("puts a failed image back with a picture whose address is still alive", () => {
    let made = 0;
    const revoked = new Set<string>();
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => `blob:${++made}`, revokeObjectURL: (u: string) => void revoked.add(u) }));
    const { result } = renderHook(() => useAttachment());
    const image = new File(["x"], "shot.png", { type: "image/png" });
    act(() => result.current.attach(image));
    expect(result.current.attached?.previewUrl).toBe("blob:1");

    let sent: File | null = null;
    act(() => void (sent = result.current.take()));
    expect([sent, result.current.attached, revoked.has("blob:1")]).toEqual([image, null, true]);

    act(() => result.current.putBack(image));
    const back = result.current.attached?.previewUrl;
    expect(back).toBe("blob:2");
    expect(revoked.has(back!)).toBe(false);
  });
});
