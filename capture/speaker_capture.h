// Speaker capture: what the computer plays, streamed to the page as stereo
// float samples over a channel the page created. At most one runs at a time;
// it lives in the Capture state's speaker slot.
//
// Threads: the commands run on the main thread; a "capture-speaker" thread
// owns the audio stream and forwards batches to the channel; the audio
// facility's own thread converts each block and queues it without waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "capture/capture_state.h"
#include "core/bridge/outcome.h"
#include "core/platform/loopback_audio.h"
#include "core/result.h"

namespace tallowin::capture {

// Unbounded queue from the audio callback and the stop command to the
// capture thread. Pushing never waits.
class CaptureQueue {
 public:
  struct Stop {};
  using Item = std::variant<std::vector<float>, Stop>;

  void push(Item item);
  void add_sender();
  void remove_sender();  // the last sender gone closes the queue

  enum class Next { kItem, kTimedOut, kClosed };
  // Waits up to `limit` for an item; a closed, empty queue ends at once.
  Next pop(std::chrono::milliseconds limit, Item& item);

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<Item> items_;  // guarded by lock_
  int senders_ = 0;         // guarded by lock_
};

// The slot's content: the running capture's sending end.
class SpeakerCapture {
 public:
  explicit SpeakerCapture(std::shared_ptr<CaptureQueue> queue);
  ~SpeakerCapture();  // lets go of the sender
  SpeakerCapture(const SpeakerCapture&) = delete;
  SpeakerCapture& operator=(const SpeakerCapture&) = delete;
  void stop();

 private:
  std::shared_ptr<CaptureQueue> queue_;
};

// Sends one channel message; false once the page no longer takes them.
using SendMessage = std::function<bool(const Bytes&)>;

// Batches blocks from the queue into channel messages until a stop, a closed
// queue or a message that cannot be delivered.
void forward_samples(CaptureQueue& queue, const SendMessage& send);

// Stops a running capture, starts a new one and waits for its start result:
// the sample rate, or the sentence that says why it could not start.
Result<unsigned> start_speaker_capture(Capture& capture, LoopbackAudio& audio, SendMessage send);

// Stops the running capture, if any.
void stop_speaker_capture(Capture& capture);

}  // namespace tallowin::capture
