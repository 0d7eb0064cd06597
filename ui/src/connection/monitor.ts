// Watches whether the backend can be reached.

export interface ConnectionState {
  online: boolean;
  latencyMs: number | null;
  downlinkMbps: number | null;
  /** Grows by one each time the backend becomes reachable after an outage. */
  epoch: number;
}

export const CHECK_EVERY_ONLINE_MS = 15_000;
export const CHECK_EVERY_OFFLINE_MS = 4_000;
export const CHECK_TIMEOUT_MS = 6_000;
export const FAILURES_FOR_OFFLINE = 2;

interface NetworkInformation extends EventTarget {
  downlink?: number;
}

export interface MonitorDeps {
  /** GET target; null when no backend is configured (every check fails). */
  healthUrl: string | null;
  apiKey: string;
  fetch: typeof fetch;
  now: () => number;
  /** The platform's online flag. */
  platformOnline: () => boolean;
  /** The platform's network information, when it has one. */
  network: NetworkInformation | null;
  /** Window and document for the online/offline and visibility events. */
  win: EventTarget;
  doc: EventTarget & { visibilityState?: string };
  /** Run in the background after each return of the connection. */
  onReconnect: () => void;
}

function readDownlink(network: NetworkInformation | null): number | null {
  const value = network?.downlink;
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : null;
}

export class ConnectionMonitor {
  private state: ConnectionState;
  private failures = 0;
  private checking = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private started = false;
  private readonly listeners = new Set<(state: ConnectionState) => void>();
  private readonly deps: MonitorDeps;

  constructor(deps: MonitorDeps) {
    this.deps = deps;
    this.state = {
      online: deps.platformOnline(),
      latencyMs: null,
      downlinkMbps: readDownlink(deps.network),
      epoch: 0,
    };
  }

  get current(): ConnectionState {
    return this.state;
  }

  /** Subscribes; the first subscriber starts the monitor. */
  subscribe(listener: (state: ConnectionState) => void): () => void {
    this.listeners.add(listener);
    this.start();
    return () => {
      this.listeners.delete(listener);
    };
  }

  start(): void {
    if (this.started) return;
    this.started = true;
    const { win, doc, network } = this.deps;
    win.addEventListener("online", () => void this.check());
    win.addEventListener("offline", () => {
      this.failures = FAILURES_FOR_OFFLINE;
      this.set({ online: false, latencyMs: null });
    });
    doc.addEventListener("visibilitychange", () => {
      if (doc.visibilityState === "visible") void this.check();
    });
    network?.addEventListener("change", () => this.set({ downlinkMbps: readDownlink(network) }));
    void this.check();
  }

  /** One health check; skipped while another runs. */
  async check(): Promise<void> {
    if (this.checking) return;
    this.checking = true;
    const { deps } = this;
    const started = deps.now();
    let ok: boolean;
    try {
      if (!deps.healthUrl) throw new Error("No backend is configured.");
      const response = await deps.fetch(deps.healthUrl, {
        method: "GET",
        headers: { apikey: deps.apiKey },
        cache: "no-store",
        signal: AbortSignal.timeout(CHECK_TIMEOUT_MS),
      });
      if (response.status >= 500) throw new Error(`Server replied ${response.status}`);
      ok = true;
    } catch {
      ok = false;
    }
    const latency = Math.round(deps.now() - started);
    if (ok) {
      this.failures = 0;
      if (!this.state.online) {
        this.set({ online: true, epoch: this.state.epoch + 1 });
        try {
          deps.onReconnect();
        } catch {
          // Background work; the screens reload on the new epoch anyway.
        }
      }
      this.set({ online: true, latencyMs: latency, downlinkMbps: readDownlink(deps.network) });
    } else {
      this.failures += 1;
      if (this.failures >= FAILURES_FOR_OFFLINE || !deps.platformOnline()) {
        this.set({ online: false, latencyMs: null });
      }
    }
    this.checking = false;
    this.schedule();
  }

  private schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    const delay = this.state.online ? CHECK_EVERY_ONLINE_MS : CHECK_EVERY_OFFLINE_MS;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.check();
    }, delay);
  }

  private set(change: Partial<ConnectionState>): void {
    const next = { ...this.state, ...change };
    const s = this.state;
    if (next.online === s.online && next.latencyMs === s.latencyMs && next.downlinkMbps === s.downlinkMbps && next.epoch === s.epoch) {
      return;
    }
    this.state = next;
    for (const listener of [...this.listeners]) listener(next);
  }
}
