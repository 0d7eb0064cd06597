import { describe, expect, it } from "vitest";
import { loadConversations } from "./chatApi";

type Answer = { data: unknown; error: unknown };

/**
 * A client over two group chats, g1 and g2: g1's newest message is "later",
 * g2 has none. `previews` is what `conversation_previews` answers; each
 * message read is counted.
 */
function team(previews: Answer) {
  const reads = { messages: 0 };
  const newest: Record<string, unknown[]> = { g1: [{ body: "later", created_at: "2026-12-02T00:00:00Z", attachment_name: null, deleted_at: null }], g2: [] };
  const tables: Record<string, (filters: Record<string, unknown>) => unknown[]> = {
    conversation_members: (f) =>
      f.user_id
        ? [
            { conversation_id: "g1", cleared_at: null },
            { conversation_id: "g2", cleared_at: null },
          ]
        : [
            { conversation_id: "g1", user_id: "me" },
            { conversation_id: "g1", user_id: "ann" },
            { conversation_id: "g2", user_id: "me" },
          ],
    hidden_messages: () => [],
    conversations: () => [
      { id: "g1", kind: "group", title: "One", description: null },
      { id: "g2", kind: "group", title: "Two", description: null },
    ],
    profiles: () => [{ id: "ann", display_name: "Ann", avatar_url: null }],
    messages: (f) => (reads.messages++, newest[f.conversation_id as string] ?? []),
  };
  const from = (table: string) => {
    const filters: Record<string, unknown> = {};
    const query: Record<string, unknown> = {};
    for (const step of ["select", "in", "order", "limit", "gt", "not"]) query[step] = () => query;
    query.eq = (column: string, value: unknown) => ((filters[column] = value), query);
    query.then = (ok: (v: Answer) => unknown) => Promise.resolve({ data: tables[table]!(filters), error: null }).then(ok);
    return query;
  };
  return { client: { from, rpc: () => Promise.resolve(previews) } as never, reads };
}

const expected = [
  { id: "g1", preview: "later", lastAt: "2026-12-02T00:00:00Z", memberCount: 2 },
  { id: "g2", preview: "", lastAt: null, memberCount: 1 },
];
const shown = (list: Awaited<ReturnType<typeof loadConversations>>) =>
  list.map(({ id, preview, lastAt, memberCount }) => ({ id, preview, lastAt, memberCount }));

describe("loadConversations", () => {
  it("takes every newest message from one call", async () => {
    const { client, reads } = team({
      data: [{ conversation_id: "g1", body: "later", created_at: "2026-12-02T00:00:00Z", attachment_name: null, deleted_at: null }],
      error: null,
    });
    expect(shown(await loadConversations(client, "me"))).toEqual(expected);
    expect(reads.messages).toBe(0);
  });

  it("asks each conversation on a backend without that call, and fails on any other error", async () => {
    const missing = team({ data: null, error: { message: "Could not find the function public.conversation_previews without parameters in the schema cache" } });
    expect(shown(await loadConversations(missing.client, "me"))).toEqual(expected);
    expect(missing.reads.messages).toBe(2);
    await expect(loadConversations(team({ data: null, error: { message: "permission denied" } }).client, "me")).rejects.toMatchObject({
      message: "permission denied",
    });
  });
});
