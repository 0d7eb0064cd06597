import { describe, expect, it } from "vitest";
import { loadConversations, loadThread, THREAD_LIMIT } from "./chatApi";

/** A client whose functions answer from `answer`, recording each call. */
function rpcClient(answer: (name: string, args: Record<string, unknown>) => { data: unknown; error: unknown }) {
  const calls: Array<{ name: string; args: Record<string, unknown> }> = [];
  const client = {
    rpc: async (name: string, args: Record<string, unknown>) => (calls.push({ name, args }), answer(name, args)),
    storage: { from: () => ({ createSignedUrls: async () => ({ data: [], error: null }) }) },
  };
  return { client: client as never, calls };
}

const row = (id: string) => ({ id, kind: "group", title: id, member_count: 3, message_id: null });

describe("loadConversations", () => {
  it("reads page after page by the last id until a page comes back short, passing `since` along", async () => {
    const ids = Array.from({ length: 1001 }, (_, i) => `c${String(i).padStart(4, "0")}`);
    const { client, calls } = rpcClient((_, args) => {
      const after = args.after_id as string | null;
      const start = after ? ids.indexOf(after) + 1 : 0;
      return { data: ids.slice(start, start + (args.page_size as number)).map(row), error: null };
    });
    const list = await loadConversations(client, "2026-12-15T10:00:00Z");
    expect(list.map((e) => e.summary.id)).toEqual(ids);
    expect(calls.map((c) => c.args.after_id)).toEqual([null, "c0499", "c0999"]);
    expect(calls.every((c) => c.name === "chat_list" && c.args.since === "2026-12-15T10:00:00Z")).toBe(true);
  });

  it("fails with the backend's error rather than answering part of the list", async () => {
    let page = 0;
    const { client } = rpcClient(() =>
      page++ === 0 ? { data: Array.from({ length: 500 }, (_, i) => row(`c${i}`)), error: null } : { data: null, error: { message: "timeout" } },
    );
    await expect(loadConversations(client)).rejects.toMatchObject({ message: "timeout" });
  });
});

describe("loadThread", () => {
  it("shows the newest page oldest first, and says whether it holds the whole thread", async () => {
    const message = (i: number) => ({
      id: `m${i}`,
      conversation_id: "c1",
      sender_id: "u2",
      sender_name: "Bea",
      body: `${i}`,
      created_at: `2026-12-15T10:00:0${i}Z`,
    });
    const short = await loadThread(rpcClient(() => ({ data: [message(2), message(1)], error: null })).client, "c1");
    expect([short.messages.map((m) => m.body), short.messages[0]!.senderName, short.complete]).toEqual([["1", "2"], "Bea", true]);
    const full = await loadThread(rpcClient(() => ({ data: Array.from({ length: THREAD_LIMIT }, (_, i) => message(i % 10)), error: null })).client, "c1");
    expect(full.complete).toBe(false);
  });
});
