// The people the signed-in user blocked. Every change of a block raises one
// page event; whatever depends on blocks reads them again on it. The list
// must be known before anyone's messages may show (blocking must not fail
// open), so a failed read is tried again, with growing pauses, until it
// succeeds; `known` says whether it has.
import type { SupabaseClient } from "@supabase/supabase-js";
import { Reread, type Schedule } from "../live/reread";
import { ChatError } from "./chatApi";
import * as safetyApi from "./safetyApi";
import type { BlockedPerson } from "./safetyApi";

/** Raised on the page after every change of the user's blocks. */
export const SAFETY_EVENT = "tallowin-safety";

export interface BlockListState {
  people: BlockedPerson[];
  /** Why the list could not be read, or null. */
  error: string | null;
  /** Whether a read has finished, well or not. */
  loaded: boolean;
  /** Whether the list is known: a read succeeded. */
  known: boolean;
}

export class BlockList {
  private state: BlockListState = { people: [], error: null, loaded: false, known: false };
  private readonly listeners = new Set<() => void>();
  private run = 0;
  private readonly reader: Reread;
  private readonly onEvent = () => this.reader.request();

  constructor(
    private readonly client: SupabaseClient,
    private readonly me: string,
    schedule?: Schedule,
  ) {
    this.reader = new Reread(() => this.read(), schedule);
  }

  start(): void {
    window.addEventListener(SAFETY_EVENT, this.onEvent);
    this.reader.request();
  }

  stop(): void {
    window.removeEventListener(SAFETY_EVENT, this.onEvent);
    this.reader.stop();
    this.run++;
  }

  get current(): BlockListState {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  has = (userId: string | null): boolean => userId !== null && this.state.people.some((p) => p.userId === userId);

  /** Reads the list again now (the connection came back). */
  load(): void {
    this.reader.request();
  }

  private async read(): Promise<void> {
    const run = ++this.run;
    try {
      const people = await safetyApi.loadBlocked(this.client);
      if (run === this.run) this.set({ people, error: null, loaded: true, known: true });
    } catch (error) {
      if (run === this.run) this.set({ error: error instanceof ChatError ? error.message : "Could not load blocked people.", loaded: true });
      throw error;
    }
  }

  /** Blocks or unblocks someone; throws the sentence to show. */
  async setBlocked(userId: string, blocked: boolean): Promise<void> {
    try {
      if (blocked) await safetyApi.block(this.client, this.me, userId);
      else await safetyApi.unblock(this.client, this.me, userId);
    } catch (error) {
      throw new ChatError(error instanceof ChatError ? error.message : "Could not update that block.");
    }
    window.dispatchEvent(new Event(SAFETY_EVENT));
  }

  private set(change: Partial<BlockListState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener();
  }
}
