// The lead desk's rail of sections, and the section names it shares with the
// screen.
import "./leaddesk.css";
import { SideMenu } from "../widgets/SideMenu";
import type { Desk } from "./useDesk";
import { isFinished, visibleTasks } from "./tasks";

export type DeskSection = "tasks" | "schedule" | "notes";

/** An item a notification asked for; `at` tells two requests for the same item apart. */
export interface DeskFocus {
  section: DeskSection;
  id: string;
  at: number;
}

export function LeadDeskRail({
  desk,
  me,
  admin,
  section,
  onSection,
  unread = {},
}: {
  desk: Desk;
  me: string;
  admin: boolean;
  section: DeskSection;
  onSection: (section: DeskSection) => void;
  unread?: Partial<Record<DeskSection, number>>;
}) {
  const data = desk.data;
  const open = data ? visibleTasks(data.tasks, me, admin).filter((t) => !isFinished(t)).length : 0;
  const now = Date.now();
  const daily = data?.events.filter((e) => e.repeat === "daily").length ?? 0;
  const upcoming = data?.events.filter((e) => e.repeat !== "daily" && e.endsAt && Date.parse(e.endsAt) >= now).length ?? 0;
  const notes = data?.notes.length ?? 0;
  return (
    <SideMenu
      title="LeadDesk sections"
      active={section}
      onChoose={onSection}
      items={[
        { id: "tasks", label: "Tasks", hint: data ? `${open} open` : "Loading…", count: unread.tasks ?? 0 },
        { id: "schedule", label: "Schedule", hint: data ? `${daily} daily · ${upcoming} upcoming` : "Loading…", count: unread.schedule ?? 0 },
        { id: "notes", label: "Notes", hint: data ? (notes === 1 ? "1 note" : `${notes} notes`) : "Loading…" },
      ]}
    />
  );
}
