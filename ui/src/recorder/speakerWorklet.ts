// The speaker playback node's processor, "tallowin-speaker": it plays the
// blocks the page posts to its port (see speakerQueue.ts). Runs in the audio
// worklet's scope, where these names are global.
import { SPEAKER_NODE, SpeakerQueue } from "./speakerQueue";

declare const sampleRate: number;
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}
declare function registerProcessor(name: string, processor: new () => AudioWorkletProcessor): void;

class SpeakerProcessor extends AudioWorkletProcessor {
  private readonly queue = new SpeakerQueue(sampleRate);

  constructor() {
    super();
    this.port.onmessage = (event: MessageEvent<ArrayBuffer>) => this.queue.push(event.data);
  }

  process(_inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const [left, right] = outputs[0] ?? [];
    if (left) this.queue.render(left, right ?? new Float32Array(left.length));
    return true;
  }
}

registerProcessor(SPEAKER_NODE, SpeakerProcessor);
