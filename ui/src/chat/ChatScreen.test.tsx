import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { fakeTopics } from "../live/fakeTopics";
import { useTeamChatFor } from "./ChatScreen";

/** A backend client whose every read answers nothing. */
function quietClient(): unknown {
  const answer = { data: [], error: null, count: 0 };
  const chain: unknown = new Proxy(() => chain, {
    get: (_, key) => (key === "then" ? (ok: (v: unknown) => void) => ok(answer) : chain),
    apply: () => chain,
  });
  return chain;
}

const hub = fakeTopics();
vi.mock("../backend", async (original) => ({
  ...(await original<typeof import("../backend")>()),
  backend: () => quietClient(),
  topics: () => hub.topics,
}));

describe("team chat of the signed-in user", () => {
  it("goes on with the same store, open chat and drafts when the user's name changes", () => {
    const user = { userId: "u1", email: "ann@team.org", displayName: "Ann", avatarUrl: null };
    const { result, rerender } = renderHook(({ name }) => useTeamChatFor({ ...user, displayName: name }), { initialProps: { name: "Ann" } });
    const first = result.current!;
    act(() => {
      first.store.open("c1");
      first.store.setDraft("c2", "half a thought");
    });

    rerender({ name: "Ann Lee" });
    expect(result.current).toBe(first);
    expect([first.store.current.openId, first.store.draft("c2")]).toEqual(["c1", "half a thought"]);
    act(() => void first.store.send("hello").catch(() => undefined));
    expect(first.store.current.messages.at(-1)?.senderName).toBe("Ann Lee");
  });
});
