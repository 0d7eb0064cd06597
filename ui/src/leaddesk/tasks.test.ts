import { describe, expect, it } from "vitest";
import { dueEnd, groupTasks, isOverdue, progress, resultLines, sortNotes, sortTasks, timeLeft, visibleTasks, type Task } from "./tasks";

const task = (change: Partial<Task>): Task => ({
  id: "t",
  title: "T",
  description: "",
  assigneeNotes: "",
  status: "todo",
  priority: "normal",
  assigneeIds: [],
  signOffs: {},
  dueDate: null,
  timeZone: "UTC",
  createdBy: null,
  createdAt: "2026-12-01T10:00:00Z",
  updatedAt: "2026-12-01T10:00:00Z",
  ...change,
});

describe("lead desk tasks", () => {
  it("is overdue at the midnight of its own zone, not the local one", () => {
    // Due 15 December in Tokyo (UTC+9): the day ends at 15:00 universal time.
    const t = task({ dueDate: "2026-12-15", timeZone: "Asia/Tokyo" });
    expect(new Date(dueEnd(t)!).toISOString()).toBe("2026-12-15T15:00:00.000Z");
    expect(isOverdue(t, Date.parse("2026-12-15T14:59:00Z"))).toBe(false);
    expect(isOverdue(t, Date.parse("2026-12-15T15:00:00Z"))).toBe(true);
    expect(isOverdue({ ...t, status: "done" }, Date.parse("2026-12-16T00:00:00Z"))).toBe(false);
    expect(timeLeft(t, Date.parse("2026-12-14T12:55:00Z"))).toBe("26:05");
  });

  it("shows admins every task and others the unassigned ones and their own", () => {
    const tasks = [task({ id: "mine", assigneeIds: ["me", "x"] }), task({ id: "theirs", assigneeIds: ["other"] }), task({ id: "open" })];
    expect(visibleTasks(tasks, "me", false).map((t) => t.id)).toEqual(["mine", "open"]);
    expect(visibleTasks(tasks, "me", true).map((t) => t.id)).toEqual(["mine", "theirs", "open"]);
  });

  it("orders by due date, then priority, undated last; groups by due date with past days marked", () => {
    const tasks = [
      task({ id: "none" }),
      task({ id: "normal", dueDate: "2026-12-15" }),
      task({ id: "high", dueDate: "2026-12-15", priority: "high", createdAt: "2026-12-02T00:00:00Z" }),
      task({ id: "old", dueDate: "2026-12-10" }),
    ];
    const sorted = sortTasks(tasks, "due");
    expect(sorted.map((t) => t.id)).toEqual(["old", "high", "normal", "none"]);
    const groups = groupTasks(sorted, "due", Date.parse("2026-12-15T12:00:00Z"), "UTC");
    expect(groups.map((g) => [g.label, g.tasks.length, g.past])).toEqual([
      [expect.stringMatching(/Dec 10/), 1, true],
      ["Today", 2, false],
      ["No due date", 1, false],
    ]);
    expect(sortTasks(tasks, "newest")[0]!.id).toBe("high");
  });

  it("counts progress by done sign-offs and lists results, latest first and the unsigned last", () => {
    const t = task({
      assigneeIds: ["me", "a", "b"],
      signOffs: { a: { result: "done", signedAt: "2026-12-15T09:00:00Z" }, b: { result: "failed", signedAt: "2026-12-15T10:00:00Z" } },
    });
    expect(progress(t)).toEqual({ done: 1, total: 3 });
    expect(resultLines(t, "me", (id) => id.toUpperCase()).map((l) => l.text)).toEqual(["B marked it Failed", "A marked it Done", "You haven't signed yet"]);
  });

  it("puts pinned notes first, each part newest first", () => {
    const notes = [
      { id: "new", title: "", body: "", pinned: false, updatedAt: "2026-12-15T00:00:00Z" },
      { id: "old-pinned", title: "", body: "", pinned: true, updatedAt: "2026-01-01T00:00:00Z" },
    ];
    expect(sortNotes(notes).map((n) => n.id)).toEqual(["old-pinned", "new"]);
  });
});
