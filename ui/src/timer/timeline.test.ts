import { describe, expect, it } from "vitest";
import { parseDaily, parseSegments, withLive, withToday, type Segment } from "./stats";
import { dayPeriods, dayWindow, hourMarks, MIN_BAR_PERCENT, timelineBars } from "./timeline";

const H = 3_600_000;
const seg = (id: string | null, status: Segment["status"], start: number, end: number): Segment => ({ id, status, start, end });

describe("day timeline", () => {
  it.each([
    // zone, day, hours in the day, where 06:00 and 12:00 fall (percent)
    ["Europe/Berlin", "2026-03-29", 23, [(5 / 23) * 100, (11 / 23) * 100]],
    ["Europe/Berlin", "2026-10-25", 25, [(7 / 25) * 100, (13 / 25) * 100]],
    ["America/New_York", "2026-03-08", 23, [(5 / 23) * 100, (11 / 23) * 100]],
    ["UTC", "2026-03-29", 24, [25, 50]],
  ])("%s on %s spans %d hours with its marks at wall-clock hours", (zone, day, hours, [six, noon]) => {
    const window = dayWindow(day, zone);
    expect(window.end - window.start).toBe(hours * H);
    const marks = hourMarks(day, zone);
    expect(marks.map((m) => m.hour)).toEqual([0, 6, 12, 18, 24]);
    expect(marks[0]!.left).toBe(0);
    expect(marks[1]!.left).toBeCloseTo(six!, 9);
    expect(marks[2]!.left).toBeCloseTo(noon!, 9);
    expect(marks[4]!.left).toBe(100);
  });

  it("places bars by their share of the day, clamped to it and never thinner than the minimum", () => {
    const day = dayWindow("2026-10-25", "Europe/Berlin"); // 25 hours
    const bars = timelineBars(
      [
        seg("a", "awake", day.start - 2 * H, day.start + 5 * H), // from the day before
        seg("b", "idle", day.start + 10 * H, day.start + 10 * H + 1000), // one second
        seg("c", "awake", day.end - 1000, day.end + H), // into the next day
        seg("d", "awake", day.end + H, day.end + 2 * H), // the next day only
      ],
      day,
    );
    expect(bars.map((b) => b.segment.id)).toEqual(["a", "b", "c"]);
    expect(bars[0]).toMatchObject({ left: 0, width: 20 });
    expect(bars[1]).toMatchObject({ left: 40, width: MIN_BAR_PERCENT });
    expect(bars[2]!.left + bars[2]!.width).toBeCloseTo(100, 9);
    expect(bars[2]!.width).toBe(MIN_BAR_PERCENT);
  });

  it("lists the day's periods newest first, cut to the day", () => {
    const day = dayWindow("2026-05-04", "UTC");
    const periods = dayPeriods([seg("a", "awake", day.start - H, day.start + H), seg("b", "idle", day.start + H, day.start + 2 * H)], day);
    expect(periods.map((p) => [p.segment.id, (p.start - day.start) / H, (p.end - day.start) / H])).toEqual([
      ["b", 1, 2],
      ["a", 0, 1],
    ]);
  });
});

describe("today's totals", () => {
  const zone = "Europe/Berlin";
  const midnight = Date.UTC(2026, 4, 3, 22); // 4 May 00:00 in Berlin
  const now = midnight + 10 * H;

  it("puts the live segment in place of its stored copy, or adds it when it has none", () => {
    const stored = [seg("a", "awake", midnight, midnight + H), seg("b", "idle", midnight + H, midnight + 2 * H)];
    expect(withLive(stored, seg("b", "idle", midnight + H, now))).toEqual([stored[0], seg("b", "idle", midnight + H, now)]);
    expect(withLive(stored, seg(null, "awake", now, now))).toHaveLength(3);
  });

  it("replaces the backend's row for today with the segments' time since midnight, keeping other days", () => {
    const backend = parseDaily([
      { day: "2026-05-03", awake_seconds: "3600", idle_seconds: 0 },
      { day: "2026-05-04", awake_seconds: 60, idle_seconds: 60 },
      { day: "not a day", awake_seconds: 1, idle_seconds: 1 },
    ]);
    expect(backend.get("2026-05-03")).toEqual({ online: H, idle: 0 });
    const segments = [seg("a", "awake", midnight - H, midnight + 2 * H), seg(null, "idle", midnight + 9 * H, now)];
    const rows = withToday(backend, segments, zone, now);
    expect(rows.get("2026-05-04")).toEqual({ online: 2 * H, idle: H });
    expect(rows.get("2026-05-03")).toEqual({ online: H, idle: 0 });
    expect(rows.size).toBe(2);
  });

  it("reads segment rows and leaves out malformed ones", () => {
    expect(
      parseSegments([
        { id: "a", status: "awake", started_at: "2026-05-04T08:00:00Z", ended_at: "2026-05-04T09:00:00+00:00" },
        { id: "b", status: "asleep", started_at: "2026-05-04T08:00:00Z", ended_at: "2026-05-04T09:00:00Z" },
        { id: "c", status: "idle", started_at: "2026-05-04T10:00:00Z", ended_at: "2026-05-04T09:00:00Z" },
      ]),
    ).toEqual([seg("a", "awake", Date.UTC(2026, 4, 4, 8), Date.UTC(2026, 4, 4, 9))]);
  });
});
