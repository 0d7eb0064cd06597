// The Capture side rail and the tabs it shares with the screen. The recorder
// itself lives at the root (context.tsx); the rail only shows it.
import { SideMenu } from "../widgets/SideMenu";
import { useRecorder, useRecorderState } from "./context";
import { formatElapsed } from "./formats";
import { isLive, type RecorderState } from "./recorder";
import "../settings/settings.css";
import "./recorder.css";

export type CaptureTab = "record" | "recordings";

export const CAPTURE_TABS: Array<{ id: CaptureTab; label: string }> = [
  { id: "record", label: "Record" },
  { id: "recordings", label: "Recordings" },
];

/** "Recording 01:02" or "Paused 01:02" while live; null otherwise. */
export function liveText(state: RecorderState): string | null {
  if (!isLive(state.phase)) return null;
  return `${state.phase === "paused" ? "Paused" : "Recording"} ${formatElapsed(state.elapsedMs)}`;
}

export function CaptureRail({ tab, onTab }: { tab: CaptureTab; onTab: (tab: CaptureTab) => void }) {
  const state = useRecorderState(useRecorder());
  const count = state?.recordings?.length;
  const items = [
    { id: "record" as const, label: "Record", hint: (state && liveText(state)) ?? "Screen, microphone and speaker" },
    {
      id: "recordings" as const,
      label: "Recordings",
      hint: count === undefined ? "On this computer" : count === 1 ? "1 recording" : `${count} recordings`,
    },
  ];
  return <SideMenu title="Capture sections" items={items} active={tab} onChoose={onTab} />;
}
