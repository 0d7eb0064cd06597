// The one update store of the page, shared by the banner and the Settings
// screen's Updates section. It checks on a schedule, installs through the
// close guard and reports progress; everything lives in memory except the
// automatic-updates choice.
import { checkForUpdate, downloadAndInstall, isDesktop, relaunch, runGuarded, type AvailableUpdate, type DownloadEvent, type GuardedAction } from "../desktop";
import { CHECK_FAILED, INSTALL_FAILED, NO_FEED, UPDATES_FROM_SYSTEM } from "../desktop/updater";
import { readStored, writeStored } from "../session/model";

export const KEY_AUTO_UPDATE = "tallowin.autoUpdate";
export const FIRST_CHECK_MS = 15_000;
export const CHECK_EVERY_MS = 300_000;

export interface UpdateState {
  /** Install found updates without asking. */
  autoUpdate: boolean;
  /** A check is running. */
  checking: boolean;
  /** When the last check finished without error. */
  checkedAt: Date | null;
  /** The release on offer. */
  update: AvailableUpdate | null;
  /** undefined: not installing; null: installing, size unknown; else the fraction downloaded. */
  progress: number | null | undefined;
  /** The last error to show; empty for none. */
  error: string;
  /**
   * Why the program does not look for updates, with nothing wrong: this build
   * has no feed, or the system installed it and updates it.
   */
  checksOff: "no-feed" | "system" | null;
}

/** What the store needs of the program; the desktop helpers by default. */
export interface UpdaterPort {
  available(): boolean;
  check(): Promise<AvailableUpdate | null>;
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
  relaunch(): Promise<void>;
  guarded(action: GuardedAction): void;
}

const desktopUpdater: UpdaterPort = {
  available: isDesktop,
  check: checkForUpdate,
  downloadAndInstall,
  relaunch,
  guarded: runGuarded,
};

const messageOf = (err: unknown, sentence: string) => (err instanceof Error && err.message ? err.message : typeof err === "string" && err ? err : sentence);

export const isInstalling = (s: UpdateState) => s.progress !== undefined;

export class UpdateStore {
  private state: UpdateState;
  private readonly listeners = new Set<() => void>();
  /** Versions installed automatically once already in this page's life. */
  private readonly attempted = new Set<string>();
  private started = false;

  constructor(private readonly port: UpdaterPort = desktopUpdater) {
    this.state = {
      autoUpdate: readStored(KEY_AUTO_UPDATE) !== "off",
      checking: false,
      checkedAt: null,
      update: null,
      progress: undefined,
      error: "",
      checksOff: null,
    };
  }

  getState = (): UpdateState => this.state;

  /** Adds an observer; the first one starts the schedule. */
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    this.start();
    return () => {
      this.listeners.delete(listener);
    };
  };

  private set(change: Partial<UpdateState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  /**
   * Starts checking once per page: 15 s from now, then every 5 minutes, and
   * whenever the page becomes visible again. Does nothing outside the program.
   */
  start(): void {
    if (this.started || !this.port.available()) return;
    this.started = true;
    setTimeout(() => {
      void this.check(false);
      setInterval(() => void this.check(false), CHECK_EVERY_MS);
    }, FIRST_CHECK_MS);
    document.addEventListener("visibilitychange", () => {
      if (document.visibilityState === "visible") void this.check(false);
    });
  }

  /**
   * Looks for an update. A manual check clears the error first and shows its
   * failure; an automatic one fails silently. A found update is installed at
   * once when automatic updates are on, once per version per page.
   */
  async check(manual: boolean): Promise<void> {
    if (!this.port.available() || this.state.checking || isInstalling(this.state)) return;
    this.set(manual ? { checking: true, error: "" } : { checking: true });
    let update: AvailableUpdate | null;
    try {
      update = await this.port.check();
    } catch (err) {
      const message = messageOf(err, CHECK_FAILED);
      const off = message === NO_FEED ? "no-feed" : message === UPDATES_FROM_SYSTEM ? "system" : null;
      if (off) this.set({ checking: false, checksOff: off, error: "" });
      else this.set(manual ? { checking: false, error: message } : { checking: false });
      return;
    }
    this.set({ checking: false, checkedAt: new Date(), update, error: "" });
    if (update && this.state.autoUpdate) this.installOnce(update);
  }

  private installOnce(update: AvailableUpdate): void {
    if (this.attempted.has(update.version)) return;
    this.attempted.add(update.version);
    this.install();
  }

  /** Installs the update on offer, after the close guard agrees. */
  install(): void {
    if (!this.port.available() || !this.state.update || isInstalling(this.state)) return;
    this.port.guarded(() => this.runInstall());
  }

  private async runInstall(): Promise<void> {
    // The guard may run this much later; look again.
    if (!this.state.update || isInstalling(this.state)) return;
    this.set({ error: "", progress: null });
    let total = 0;
    let received = 0;
    try {
      await this.port.downloadAndInstall((event) => {
        if (event.event === "Started") {
          total = event.contentLength ?? 0;
          this.set({ progress: total > 0 ? 0 : null });
        } else {
          received += event.chunkLength;
          this.set({ progress: total > 0 ? Math.min(1, received / total) : null });
        }
      });
      await this.port.relaunch();
    } catch (err) {
      this.set({ progress: undefined, error: messageOf(err, INSTALL_FAILED) });
    }
  }

  /** Turns automatic updates on or off; on installs a known, untried update. */
  setAutomatic(on: boolean): void {
    writeStored(KEY_AUTO_UPDATE, on ? "on" : "off");
    this.set({ autoUpdate: on });
    if (on && this.state.update) this.installOnce(this.state.update);
  }
}

/** The page's update store. */
export const updateStore = new UpdateStore();
