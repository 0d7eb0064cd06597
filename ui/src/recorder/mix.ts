// The sound mix: one audio graph that joins the microphone, the shared
// screen's sound and the speakers (played by the "tallowin-speaker" node from
// the blocks the core streams) into the track the media recorder records.
import type { MixRequest, SoundMix } from "./recorder";
import { SPEAKER_NODE } from "./speakerQueue";
import speakerWorkletUrl from "./speakerWorklet.ts?worker&url";

export async function createSoundMix({ sampleRate, streams, speaker }: MixRequest): Promise<SoundMix> {
  const context = new AudioContext(sampleRate ? { sampleRate } : {});
  try {
    const destination = context.createMediaStreamDestination();
    for (const stream of streams) context.createMediaStreamSource(stream).connect(destination);
    if (speaker) {
      await context.audioWorklet.addModule(speakerWorkletUrl);
      const node = new AudioWorkletNode(context, SPEAKER_NODE, { numberOfInputs: 0, outputChannelCount: [2] });
      node.connect(destination);
      // Handed over, not copied: the page never reads a block again.
      speaker.onBlock((block) => node.port.postMessage(block, [block]));
    }
    if (context.state === "suspended") await context.resume();
    return {
      tracks: destination.stream.getAudioTracks(),
      close: () => context.close().catch(() => undefined),
    };
  } catch (error) {
    await context.close().catch(() => undefined);
    throw error;
  }
}
