import { describe, expect, it } from "vitest";
import { formatDuration } from "./format";
import { breakdown, rangeDays, share, summarise, type RangeId } from "./ranges";
import type { Totals } from "./stats";

const H = 3_600_000;
const M = 60_000;
const rows = (entries: Record<string, [number, number]>) =>
  new Map<string, Totals>(Object.entries(entries).map(([day, [online, idle]]) => [day, { online: online * H, idle: idle * H }]));

describe("range days", () => {
  it.each<[RangeId, string, string, string]>([
    // range, today, first day, end day (exclusive)
    ["today", "2026-05-06", "2026-05-06", "2026-05-07"],
    ["yesterday", "2026-03-01", "2026-02-28", "2026-03-01"],
    ["thisWeek", "2026-05-10", "2026-05-04", "2026-05-11"], // a Sunday: Monday six days earlier
    ["thisWeek", "2026-05-04", "2026-05-04", "2026-05-05"], // a Monday
    ["lastWeek", "2026-05-10", "2026-04-27", "2026-05-04"],
    ["lastWeek", "2026-01-01", "2025-12-22", "2025-12-29"],
    ["thisMonth", "2026-05-06", "2026-05-01", "2026-05-07"],
    ["lastMonth", "2026-01-15", "2025-12-01", "2026-01-01"], // across the year boundary
    ["lastMonth", "2026-03-31", "2026-02-01", "2026-03-01"],
    ["year", "2026-05-06", "2026-01-01", "2026-05-07"],
  ])("%s on %s runs from %s to before %s", (id, today, first, end) => {
    expect(rangeDays(id, today, new Map())).toEqual({ first, end });
  });

  it("starts All at the first day with a row, or today without any", () => {
    expect(rangeDays("all", "2026-05-06", rows({ "2026-02-10": [1, 0], "2025-11-03": [2, 0] }))).toEqual({ first: "2025-11-03", end: "2026-05-07" });
    expect(rangeDays("all", "2026-05-06", new Map())).toEqual({ first: "2026-05-06", end: "2026-05-07" });
  });
});

describe("range totals", () => {
  const data = rows({ "2026-05-03": [5, 1], "2026-05-04": [6, 1], "2026-05-05": [7, 2], "2026-05-06": [2, 0.5] });
  const now = Date.UTC(2026, 4, 6, 10); // Wednesday 10:00 UTC

  it("sums the rows in the range against the span so far", () => {
    const week = summarise("thisWeek", data, "UTC", now);
    expect(week).toMatchObject({ first: "2026-05-04", online: 15 * H, idle: 3.5 * H, span: (48 + 10) * H });
    expect(week.offline).toBe((58 - 18.5) * H);
    expect(share(week.online, week.span)).toBe(26);
    expect(summarise("yesterday", data, "UTC", now)).toMatchObject({ online: 7 * H, idle: 2 * H, span: 24 * H, offline: 15 * H });
  });

  it("reads the span in the chosen zone, never below zero offline", () => {
    // 10:00 UTC is 03:00 in Los Angeles.
    const today = summarise("today", rows({ "2026-05-06": [4, 0] }), "America/Los_Angeles", now);
    expect(today).toMatchObject({ span: 3 * H, offline: 0 });
    expect(share(0, 0)).toBe(0);
  });

  it("lists days newest first up to today, and months cut to the range", () => {
    const days = breakdown("thisWeek", { first: "2026-05-04", end: "2026-05-07" }, data, "UTC", now);
    expect(days.map((d) => [d.first, d.online / H, d.span / H])).toEqual([
      ["2026-05-06", 2, 10],
      ["2026-05-05", 7, 24],
      ["2026-05-04", 6, 24],
    ]);
    const months = breakdown("all", { first: "2026-03-15", end: "2026-05-07" }, rows({ "2026-03-20": [1, 0], "2026-05-01": [2, 0] }), "UTC", now);
    expect(months.map((m) => [m.first, m.end, m.online / H])).toEqual([
      ["2026-05-01", "2026-05-07", 2],
      ["2026-04-01", "2026-05-01", 0],
      ["2026-03-15", "2026-04-01", 1],
    ]);
  });
});

describe("durations", () => {
  it.each([
    [0, "0m"],
    [59 * 1000, "0m"],
    [59 * M + 59_999, "59m"],
    [60 * M, "1h 00m"],
    [25 * H + 7 * M + 30_000, "25h 07m"],
    [-5 * M, "0m"],
  ])("%d ms reads %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});
