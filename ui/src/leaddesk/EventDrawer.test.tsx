import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { EventDrawer } from "./EventDrawer";
import type { DeskEvent } from "./events";

const locked: DeskEvent = {
  id: "e",
  title: "Board review",
  notes: "",
  location: "",
  repeat: "none",
  timeZone: "UTC",
  startsAt: "2026-12-16T10:00:00Z",
  endsAt: "2026-12-16T11:00:00Z",
  startTime: null,
  endTime: null,
  createdBy: "me",
  participantIds: [],
  visibility: "participants",
  locked: true,
  tagIds: [],
  alarmMinutes: null,
  files: [],
};

describe("the event drawer", () => {
  it.each([
    [false, false],
    [true, true],
  ])("offers editing a locked event to admins only (admin: %s)", (admin, offered) => {
    render(
      <EventDrawer
        event={locked}
        tags={[]}
        admin={admin}
        now={Date.parse("2026-12-15T00:00:00Z")}
        nameOf={() => "Me"}
        avatarOf={() => null}
        onEdit={() => {}}
        onClose={() => {}}
      />,
    );
    expect(screen.queryByRole("button", { name: "Edit event" }) !== null).toBe(offered);
    expect(screen.queryByText("Who can see it") !== null).toBe(admin);
  });
});
