import { describe, expect, it } from "vitest";
import { alarmChoices, alarmLabel, checkEvent, fitFiles, occurrences, todaysOccurrence, type DeskEvent, type EventInput } from "./events";

const event = (change: Partial<DeskEvent>): DeskEvent => ({
  id: "e",
  title: "E",
  notes: "",
  location: "",
  repeat: "daily",
  timeZone: "Europe/Berlin",
  startsAt: null,
  endsAt: null,
  startTime: "22:00",
  endTime: "02:00",
  createdBy: null,
  participantIds: [],
  visibility: "leaders",
  locked: false,
  tagIds: [],
  alarmMinutes: null,
  files: [],
  ...change,
});
const iso = (t: number) => new Date(t).toISOString();
const input = (change: Partial<EventInput>): EventInput => ({
  title: "Standup",
  notes: "",
  location: "",
  repeat: "none",
  timeZone: "Europe/Berlin",
  date: "2026-12-15",
  startTime: "23:00",
  endTime: "01:00",
  participantIds: [],
  visibility: "leaders",
  tagIds: [],
  alarmMinutes: null,
  ...change,
});

describe("lead desk events", () => {
  it("runs a daily 22:00–02:00 event overnight, in its own zone", () => {
    const today = todaysOccurrence(event({}), Date.parse("2026-12-15T12:00:00Z"))!;
    expect([iso(today.start), iso(today.end)]).toEqual(["2026-12-15T21:00:00.000Z", "2026-12-16T01:00:00.000Z"]);
  });

  it("finds one daily occurrence per day in a span, across a clock change", () => {
    const e = event({ startTime: "09:00", endTime: "10:00", timeZone: "America/New_York" });
    const found = occurrences(e, Date.parse("2026-11-01T00:00:00Z"), Date.parse("2026-11-03T23:59:00Z"));
    expect(found.map((o) => iso(o.start))).toEqual(["2026-11-01T14:00:00.000Z", "2026-11-02T14:00:00.000Z", "2026-11-03T14:00:00.000Z"]);
    // 31 October is still summer time there.
    expect(occurrences(e, Date.parse("2026-10-31T13:00:00Z"), Date.parse("2026-10-31T13:30:00Z")).map((o) => iso(o.start))).toEqual([
      "2026-10-31T13:00:00.000Z",
    ]);
  });

  it("ends a one-off 23:00–01:00 event on the next day, and checks the form in order", () => {
    const values = checkEvent(input({}), []);
    expect(values).toMatchObject({ starts_at: "2026-12-15T22:00:00.000Z", ends_at: "2026-12-16T00:00:00.000Z", start_time: null });
    expect(checkEvent(input({ title: " ", alarmMinutes: 0 }), [])).toEqual({ error: "Give the event a title." });
    expect(checkEvent(input({ alarmMinutes: 1441 }), [])).toEqual({ error: "Set the alarm between 1 minute and 1 day before the start." });
    expect(checkEvent(input({ timeZone: "Mars/Base" }), [])).toEqual({ error: "Choose a valid time zone." });
    expect(checkEvent(input({ repeat: "daily", startTime: "09:00", endTime: "09:00" }), [])).toEqual({
      error: "The event has to end at a different time than it starts.",
    });
    expect(checkEvent(input({ date: "" }), [])).toEqual({ error: "Set when the event starts and ends." });
    const tags = Array.from({ length: 11 }, (_, i) => ({ id: `t${i}`, name: "", color: "", position: i }));
    expect(checkEvent(input({ tagIds: tags.map((t) => t.id) }), tags)).toEqual({ error: "An event can have up to 10 tags." });
    expect(checkEvent(input({ tagIds: ["gone"] }), tags)).toMatchObject({ tag_ids: [] });
  });

  it("labels alarms and offers the event's own value among the choices", () => {
    expect([1, 5, 60, 120, 1440, 2880, 90].map(alarmLabel)).toEqual(["1 minute", "5 minutes", "1 hour", "2 hours", "1 day", "2 days", "90 minutes"]);
    expect(alarmChoices(45)).toEqual([5, 10, 15, 30, 45, 60, 120, 1440]);
  });

  it("takes files up to the room left and refuses those over 25 MB", () => {
    const file = (name: string, size = 10) => ({ name, size });
    expect(fitFiles([file("a"), file("b")], 1)).toEqual({ take: [file("a")], message: "An event can have up to 10 files." });
    expect(fitFiles([file("", 26_214_401), file("c")], 5)).toEqual({ take: [file("c")], message: "That file is over 25 MB." });
    expect(fitFiles([file("d", 26_214_400)], 1)).toEqual({ take: [file("d", 26_214_400)], message: null });
  });
});
