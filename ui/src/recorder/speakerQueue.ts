// What the speaker playback node does with the blocks the core sends: a
// short queue that never grows past 0.3 seconds, starts playing once 0.06
// seconds are waiting, and falls silent (and waits again) when it runs dry.
// Used inside the audio rendering thread, so it allocates nothing per frame.

/** The name the playback node's processor is registered under. */
export const SPEAKER_NODE = "tallowin-speaker";

/** More than this much waiting (seconds) drops the oldest blocks. */
export const MAX_QUEUED_SECONDS = 0.3;
/** Playing starts once this much (seconds) is waiting. */
export const START_SECONDS = 0.06;

export class SpeakerQueue {
  /** Interleaved stereo samples, left then right. */
  private readonly blocks: Float32Array[] = [];
  /** Frames of the first block already played. */
  private readAt = 0;
  /** Frames waiting to be played. */
  private queued = 0;
  private playing = false;
  private readonly maxFrames: number;
  private readonly startFrames: number;

  constructor(rate: number) {
    this.maxFrames = MAX_QUEUED_SECONDS * rate;
    this.startFrames = START_SECONDS * rate;
  }

  /** Frames waiting to be played. */
  get queuedFrames(): number {
    return this.queued;
  }

  get isPlaying(): boolean {
    return this.playing;
  }

  /**
   * Takes one block as the core sends it: whole stereo frames of 32-bit
   * floats in the machine's (little-endian) byte order.
   */
  push(bytes: ArrayBuffer): void {
    const frames = Math.floor(bytes.byteLength / 8);
    if (frames === 0) return;
    this.blocks.push(new Float32Array(bytes, 0, frames * 2));
    this.queued += frames;
    while (this.queued > this.maxFrames && this.blocks.length > 1) {
      const oldest = this.blocks.shift()!;
      this.queued -= oldest.length / 2 - this.readAt;
      this.readAt = 0;
    }
  }

  /** Fills one render quantum: the next frames, or silence. */
  render(left: Float32Array, right: Float32Array): void {
    let at = 0;
    if (!this.playing && this.queued >= this.startFrames) this.playing = true;
    while (this.playing && at < left.length) {
      const block = this.blocks[0];
      if (!block) break;
      const take = Math.min(block.length / 2 - this.readAt, left.length - at);
      for (let i = 0; i < take; i++) {
        const s = (this.readAt + i) * 2;
        left[at + i] = block[s]!;
        right[at + i] = block[s + 1]!;
      }
      at += take;
      this.readAt += take;
      this.queued -= take;
      if (this.readAt * 2 >= block.length) {
        this.blocks.shift();
        this.readAt = 0;
      }
    }
    // Dry: wait for a fresh start rather than stutter on every block.
    if (this.queued === 0) this.playing = false;
    left.fill(0, at);
    right.fill(0, at);
  }
}
