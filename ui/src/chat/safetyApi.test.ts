import { describe, expect, it } from "vitest";
import { block, loadBlocked } from "./safetyApi";

/** A client whose every table answers `answer`. */
const clientAnswering = (answer: { data?: unknown; error: unknown }) => {
  const query: Record<string, unknown> = {};
  for (const step of ["select", "eq", "in", "insert", "delete"]) query[step] = () => query;
  query.then = (ok: (v: unknown) => unknown) => Promise.resolve(answer).then(ok);
  return { from: () => query, rpc: () => Promise.resolve(answer) } as never;
};

describe("blocks", () => {
  it.each([
    ["a second block of the same person", { message: 'duplicate key value violates unique constraint "blocks_pkey"' }, null],
    ["a missing blocks table", { message: 'relation "public.blocks" does not exist' }, "Run the safety SQL script in the README, then try again."],
    ["any other failure", { message: "permission denied for table blocks" }, "permission denied for table blocks"],
  ])("%s", async (_, error, refusal) => {
    const result = block(clientAnswering({ error }), "me", "ben");
    if (refusal) await expect(result).rejects.toThrow(refusal);
    else await expect(result).resolves.toBeUndefined();
  });

  it("refuses blocking oneself, and reads a backend without blocks as blocking nobody", async () => {
    await expect(block(clientAnswering({ error: null }), "me", "me")).rejects.toThrow("You cannot block yourself.");
    await expect(
      loadBlocked(clientAnswering({ error: { message: "Could not find the function public.blocked_people without parameters in the schema cache" } })),
    ).resolves.toEqual([]);
  });
});
