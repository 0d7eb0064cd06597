import { describe, expect, it } from "vitest";
import { addDays, dayIn, isDay, mondayOf, monthStart, startOfDay, wallTimeOf } from "./days";
import { instantOf, isValidZone, shortZoneName, wallClock, zoneChoices, zoneOffset } from "./zones";

const H = 3_600_000;

describe("zone arithmetic", () => {
  it.each([
    // zone, wall clock, the instant it names
    ["UTC", [2026, 5, 4, 9, 30], Date.UTC(2026, 4, 4, 9, 30)],
    ["Europe/Berlin", [2026, 1, 15, 0, 0], Date.UTC(2026, 0, 14, 23, 0)],
    ["Europe/Berlin", [2026, 7, 15, 0, 0], Date.UTC(2026, 6, 14, 22, 0)],
    ["America/New_York", [2026, 12, 31, 23, 0], Date.UTC(2027, 0, 1, 4, 0)],
    ["Asia/Kolkata", [2026, 3, 1, 0, 0], Date.UTC(2026, 1, 28, 18, 30)],
    ["Pacific/Kiritimati", [2026, 1, 1, 0, 0], Date.UTC(2025, 11, 31, 10, 0)],
  ] as const)("%s %j is one instant and back", (zone, [year, month, day, hour, minute], instant) => {
    const wall = { year, month, day, hour, minute, second: 0 };
    expect(instantOf(wall, zone)).toBe(instant);
    expect(wallClock(instant, zone)).toEqual(wall);
  });

  it("reads offsets on both sides of a clock change", () => {
    expect(zoneOffset("Europe/Berlin", Date.UTC(2026, 2, 29, 0, 59))).toBe(1 * H);
    expect(zoneOffset("Europe/Berlin", Date.UTC(2026, 2, 29, 1, 0))).toBe(2 * H);
  });

  it("maps a wall clock skipped by a clock change to just after the gap", () => {
    // Berlin, 29 March 2026: 02:00 to 02:59 never happen.
    const t = instantOf({ year: 2026, month: 3, day: 29, hour: 2, minute: 30, second: 0 }, "Europe/Berlin");
    expect(wallClock(t, "Europe/Berlin")).toMatchObject({ hour: 3, minute: 30 });
  });

  it("knows valid zones, and names a zone by itself when it has no short name", () => {
    expect(isValidZone("Europe/Berlin")).toBe(true);
    expect(isValidZone("Mars/Olympus")).toBe(false);
    expect(isValidZone("")).toBe(false);
    expect(shortZoneName("UTC", 0)).toBe("UTC");
    expect(shortZoneName("Mars/Olympus", 0)).toBe("Mars/Olympus");
  });

  it("offers every zone once, sorted, with the current choice among them", () => {
    const zones = zoneChoices("Europe/Berlin");
    expect(zones).toContain("UTC");
    expect(zones).toContain("Europe/Berlin");
    expect(new Set(zones).size).toBe(zones.length);
    expect([...zones].sort()).toEqual(zones);
  });
});

describe("calendar days", () => {
  it("does calendar arithmetic across months, years and leap days", () => {
    expect(addDays("2026-12-31", 1)).toBe("2027-01-01");
    expect(addDays("2028-03-01", -1)).toBe("2028-02-29");
    expect(mondayOf("2026-05-10")).toBe("2026-05-04"); // a Sunday
    expect(mondayOf("2026-05-04")).toBe("2026-05-04");
    expect(monthStart("2026-01-20", -1)).toBe("2025-12-01");
    expect(isDay("2026-02-29")).toBe(false);
    expect(isDay("2028-02-29")).toBe(true);
  });

  it("finds where days begin and which day an instant falls on, in the zone", () => {
    expect(startOfDay("2026-03-29", "Europe/Berlin")).toBe(Date.UTC(2026, 2, 28, 23));
    expect(startOfDay("2026-03-30", "Europe/Berlin")).toBe(Date.UTC(2026, 2, 29, 22));
    expect(wallTimeOf("2026-03-29", "Europe/Berlin", 6)).toBe(Date.UTC(2026, 2, 29, 4));
    expect(dayIn(Date.UTC(2026, 4, 4, 23, 30), "Europe/Berlin")).toBe("2026-05-05");
    expect(dayIn(Date.UTC(2026, 4, 4, 23, 30), "America/Los_Angeles")).toBe("2026-05-04");
  });
});
