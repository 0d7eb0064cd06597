// How the title bar describes the connection.
import type { ConnectionState } from "./monitor";

export type QualityLabel = "Offline" | "Checking…" | "Excellent" | "Good" | "Fair" | "Weak";

export interface Quality {
  bars: 0 | 1 | 2 | 3 | 4;
  label: QualityLabel;
}

export function connectionQuality(state: Pick<ConnectionState, "online" | "latencyMs" | "downlinkMbps">): Quality {
  if (!state.online) return { bars: 0, label: "Offline" };
  if (state.latencyMs === null) return { bars: 0, label: "Checking…" };
  const ms = state.latencyMs;
  let bars: 1 | 2 | 3 | 4 = ms <= 150 ? 4 : ms <= 300 ? 3 : ms <= 600 ? 2 : 1;
  const down = state.downlinkMbps;
  if (down !== null) {
    const cap = down < 1 ? 2 : down < 3 ? 3 : 4;
    bars = Math.min(bars, cap) as 1 | 2 | 3 | 4;
  }
  const label: QualityLabel = bars === 4 ? "Excellent" : bars === 3 ? "Good" : bars === 2 ? "Fair" : "Weak";
  return { bars, label };
}

export function downloadSpeedText(mbps: number | null): string {
  if (mbps === null) return "Not reported";
  if (mbps >= 10) return "10+ Mbps";
  return `${mbps.toFixed(1)} Mbps`;
}
