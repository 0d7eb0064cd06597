// Time-zone arithmetic on the platform's date formatter: the wall clock of
// an instant in a zone, the instant of a wall clock, short zone names and the
// list of zones offered in choosers. Instants are milliseconds since the Unix
// epoch; zones are IANA names. Pure: no React, no backend, no desktop bridge.

export interface WallClock {
  year: number;
  /** 1 to 12. */
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
}

// Formatters are costly to build and zones few: one per zone for the page's life.
const wallFormatters = new Map<string, Intl.DateTimeFormat>();
const nameFormatters = new Map<string, Intl.DateTimeFormat>();

/** Throws a RangeError for a zone the platform does not know. */
function wallFormatter(zone: string): Intl.DateTimeFormat {
  let f = wallFormatters.get(zone);
  if (!f) {
    f = new Intl.DateTimeFormat("en-US", {
      timeZone: zone,
      hourCycle: "h23",
      year: "numeric",
      month: "numeric",
      day: "numeric",
      hour: "numeric",
      minute: "numeric",
      second: "numeric",
    });
    wallFormatters.set(zone, f);
  }
  return f;
}

/** The year, month, day, hour, minute and second that `instant` shows in `zone`. */
export function wallClock(instant: number, zone: string): WallClock {
  const wall: WallClock = { year: 0, month: 0, day: 0, hour: 0, minute: 0, second: 0 };
  for (const part of wallFormatter(zone).formatToParts(instant)) {
    if (part.type in wall) wall[part.type as keyof WallClock] = Number(part.value);
  }
  // Some engines still write midnight as hour 24 despite the 23-hour cycle.
  if (wall.hour === 24) wall.hour = 0;
  return wall;
}

function asUniversal(w: WallClock): number {
  return Date.UTC(w.year, w.month - 1, w.day, w.hour, w.minute, w.second);
}

/** How far `zone`'s clocks run ahead of universal time at `instant`, in milliseconds. */
export function zoneOffset(zone: string, instant: number): number {
  return asUniversal(wallClock(instant, zone)) - Math.floor(instant / 1000) * 1000;
}

/**
 * The instant at which `zone`'s clocks show `wall`. A wall clock skipped by a
 * clock change maps to the instant just after the gap; one that occurs twice
 * maps to one of its two instants.
 */
export function instantOf(wall: WallClock, zone: string): number {
  const c = asUniversal(wall);
  const l = c - zoneOffset(zone, c);
  return c - zoneOffset(zone, l);
}

/** The platform's zone, or "UTC" when it names none. */
export function localZone(): string {
  try {
    return new Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
}

/** Whether the platform's date formatter accepts `zone`. */
export function isValidZone(zone: string): boolean {
  if (!zone) return false;
  try {
    wallFormatter(zone);
    return true;
  } catch {
    return false;
  }
}

/** The platform's short name of `zone` at `instant` ("CET", "GMT+2"), or the zone name itself. */
export function shortZoneName(zone: string, instant: number): string {
  try {
    let f = nameFormatters.get(zone);
    if (!f) {
      f = new Intl.DateTimeFormat("en-US", { timeZone: zone, timeZoneName: "short" });
      nameFormatters.set(zone, f);
    }
    return f.formatToParts(instant).find((p) => p.type === "timeZoneName")?.value || zone;
  } catch {
    return zone;
  }
}

function supportedZones(): string[] {
  try {
    return Intl.supportedValuesOf("timeZone");
  } catch {
    return [];
  }
}

/** The zones offered in a chooser: the local zone, UTC, `current` and every zone the platform knows, sorted. */
export function zoneChoices(current: string): string[] {
  const all = new Set([localZone(), "UTC", ...(current ? [current] : []), ...supportedZones()]);
  return [...all].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}
