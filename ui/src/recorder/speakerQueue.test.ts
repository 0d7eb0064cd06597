import { describe, expect, it } from "vitest";
import { SpeakerQueue } from "./speakerQueue";

const RATE = 1000; // frames per second: 0.3 s is 300 frames, 0.06 s is 60.

/** A block of `frames` stereo frames whose left samples count up from `from` and right ones are negated. */
function block(frames: number, from = 0): ArrayBuffer {
  const samples = new Float32Array(frames * 2);
  for (let i = 0; i < frames; i++) {
    samples[i * 2] = from + i;
    samples[i * 2 + 1] = -(from + i);
  }
  return samples.buffer;
}

function render(queue: SpeakerQueue, frames: number) {
  const left = new Float32Array(frames).fill(NaN);
  const right = new Float32Array(frames).fill(NaN);
  queue.render(left, right);
  return { left: [...left], right: [...right] };
}

describe("speaker playback queue", () => {
  it("stays silent until 0.06 s are queued, then plays the frames in order across blocks", () => {
    const queue = new SpeakerQueue(RATE);
    queue.push(block(40, 1));
    expect(render(queue, 8)).toEqual({ left: Array(8).fill(0), right: Array(8).fill(0) });
    expect(queue.isPlaying).toBe(false);

    queue.push(block(40, 41));
    const { left, right } = render(queue, 50);
    expect(left).toEqual(Array.from({ length: 50 }, (_, i) => i + 1));
    expect(right).toEqual(left.map((v) => -v));
    expect(queue.queuedFrames).toBe(30);
  });

  it("stops when it runs dry, pads with silence, and waits for 0.06 s again", () => {
    const queue = new SpeakerQueue(RATE);
    queue.push(block(70, 1));
    const first = render(queue, 100);
    expect(first.left.slice(68, 72)).toEqual([69, 70, 0, 0]);
    expect(queue.isPlaying).toBe(false);

    queue.push(block(30, 500));
    expect(render(queue, 10).left).toEqual(Array(10).fill(0));
    queue.push(block(30, 530));
    expect(render(queue, 3).left).toEqual([500, 501, 502]);
  });

  it("drops the oldest blocks while more than 0.3 s wait, counting only their unplayed frames", () => {
    const queue = new SpeakerQueue(RATE);
    queue.push(block(100, 0));
    render(queue, 40); // plays 0..39 of the first block
    queue.push(block(100, 1000));
    queue.push(block(100, 2000));
    expect(queue.queuedFrames).toBe(260);
    queue.push(block(100, 3000)); // 360 > 300: the first block's last 60 frames go
    expect(queue.queuedFrames).toBe(300);
    expect(render(queue, 2).left).toEqual([1000, 1001]);
  });

  it("keeps a single block however long it is", () => {
    const queue = new SpeakerQueue(RATE);
    queue.push(block(500, 0));
    expect(queue.queuedFrames).toBe(500);
    expect(render(queue, 2).left).toEqual([0, 1]);
  });

  it("ignores a trailing partial frame", () => {
    const queue = new SpeakerQueue(RATE);
    const bytes = new Uint8Array(block(60, 1).byteLength + 4);
    bytes.set(new Uint8Array(block(60, 1)));
    queue.push(bytes.buffer);
    expect(queue.queuedFrames).toBe(60);
  });
});
