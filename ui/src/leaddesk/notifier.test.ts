import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeTopics } from "../live/fakeTopics";
import { DeskNotifier } from "./notifier";

/** A client whose tables answer from `answers`, recording every write. */
function fakeClient(answers: Record<string, unknown[]>) {
  const writes: string[] = [];
  const from = (table: string) => {
    const query: Record<string, unknown> = {};
    for (const step of ["select", "eq", "is", "order", "limit", "in", "maybeSingle"]) query[step] = () => query;
    for (const write of ["update", "upsert", "insert"]) query[write] = () => (writes.push(`${write} ${table}`), query);
    query.then = (ok: (v: unknown) => unknown) => Promise.resolve({ data: answers[table] ?? [], error: null }).then(ok);
    return query;
  };
  return { client: { from } as never, writes };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe("the lead desk notifier", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shows a notification that comes by channel and by poll once, marks it delivered, and keeps four toasts", async () => {
    const row = { id: "n1", kind: "task_assigned", event_id: null, task_id: "t1", title: "Batch 7", actor_id: null };
    const { client, writes } = fakeClient({ leaddesk_notifications: [row] });
    const t = fakeTopics();
    const shown: string[] = [];
    const notifier = new DeskNotifier(client, "me", t.topics, (title, text, target) => shown.push(`${title}|${text}|${target}`));
    notifier.start();
    t.deliver("leaddesk-notifications-me", "INSERT", { record: row });
    await settle();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(shown).toEqual(["Task assigned to you|Batch 7|desk:tasks:t1"]);
    expect(writes.filter((w) => w === "update leaddesk_notifications").length).toBeGreaterThanOrEqual(1);

    for (const key of ["a", "b", "c", "d", "e"]) notifier.notify({ key, title: key, text: "", section: "schedule", itemId: null, personId: null });
    expect(notifier.current.toasts.map((t) => t.key)).toEqual(["b", "c", "d", "e"]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(notifier.current.toasts).toEqual([]);
    notifier.stop();
  });
});
