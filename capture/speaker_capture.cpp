/*
 * Moves audio from the platform's callback through a queue to a detached thread, which batches it
 * and sends it on. The queue counts its senders, the slot's SpeakerCapture and the audio callback,
 * and closes when both are gone. Starting waits on a promise for the sample rate or the error, and
 * fills the slot only on success. Stopping queues a marker and empties the slot without waiting
 * for the thread to end.
 */
#include "capture/speaker_capture.h"

#include <future>
#include <thread>

#include "capture/speaker_samples.h"
#include "core/lifecycle/named_thread.h"

namespace tallowin::capture {
namespace {

constexpr std::chrono::milliseconds kBatchWait{40};

}  // namespace

void CaptureQueue::push(Item item) {
  {
    std::lock_guard hold(lock_);
    items_.push_back(std::move(item));
  }
  // Notified after the lock is released, so the woken thread doesn't run straight into it.
  ready_.notify_one();
}

void CaptureQueue::add_sender() {
  std::lock_guard hold(lock_);
  ++senders_;
}

void CaptureQueue::remove_sender() {
  {
    std::lock_guard hold(lock_);
    --senders_;
  }
  ready_.notify_one();
}

CaptureQueue::Next CaptureQueue::pop(std::chrono::milliseconds limit, Item& item) {
  std::unique_lock hold(lock_);
  if (!ready_.wait_for(hold, limit, [this] { return !items_.empty() || senders_ <= 0; })) return Next::kTimedOut;
  // Checked after the wait: items still queued are handed out before the queue reports itself
  // closed.
  if (items_.empty()) return Next::kClosed;
  item = std::move(items_.front());
  items_.pop_front();
  return Next::kItem;
}

SpeakerCapture::SpeakerCapture(std::shared_ptr<CaptureQueue> queue) : queue_(std::move(queue)) { queue_->add_sender(); }

SpeakerCapture::~SpeakerCapture() { queue_->remove_sender(); }

// The marker waits its turn behind blocks already queued, which are still batched first.
void SpeakerCapture::stop() { queue_->push(CaptureQueue::Stop{}); }

void forward_samples(CaptureQueue& queue, const SendMessage& send) {
  SampleBatcher batcher;
  for (;;) {
    CaptureQueue::Item item;
    std::optional<Bytes> message;
    switch (queue.pop(kBatchWait, item)) {
      case CaptureQueue::Next::kClosed:
        return;
      case CaptureQueue::Next::kTimedOut:
        message = batcher.timed_out();
        break;
      case CaptureQueue::Next::kItem:
        if (std::holds_alternative<CaptureQueue::Stop>(item)) return;  // what has gathered is dropped
        message = batcher.add(std::get<std::vector<float>>(item));
        break;
    }
    if (message && !send(*message)) return;
  }
}

Result<unsigned> start_speaker_capture(Capture& capture, LoopbackAudio& audio, SendMessage send) {
  std::lock_guard hold(capture.speaker_lock);
  if (capture.speaker) {
    capture.speaker->stop();
    capture.speaker.reset();
  }
  auto queue = std::make_shared<CaptureQueue>();
  auto sender = std::make_shared<SpeakerCapture>(queue);
  auto started = std::make_shared<std::promise<Result<unsigned>>>();
  auto result = started->get_future();
  try {
    // The detached thread keeps `audio` by reference, so that object must outlive the capture; the
    // queue and promise are shared.
    spawn_named_thread("capture-speaker", [queue, &audio, send = std::move(send), started] {
      auto format = std::make_shared<LoopbackFormat>();
      // Counted before the stream opens, since the callback may run at once; both ways out of the
      // thread undo it.
      queue->add_sender();  // the audio callback's
      auto stream = audio.open_default_output(
          [queue, format](const void* samples, std::size_t bytes) {
            queue->push(to_stereo(samples, bytes, format->type, format->channels));
          },
          *format);
      if (!stream.ok()) {
        queue->remove_sender();
        started->set_value(Failure{stream.error()});
        return;
      }
      // Releases the waiting caller before the forwarding loop begins, which may run for hours.
      started->set_value(format->rate);
      forward_samples(*queue, send);
      stream->reset();  // stops the audio
      queue->remove_sender();
    }).detach();
  } catch (const std::system_error& e) {
    return Failure{e.what()};
  }
  Result<unsigned> outcome = Failure{"Could not start listening to the speakers."};
  try {
    outcome = result.get();
  } catch (const std::future_error&) {
  }
  // On failure the sender is simply dropped, and its destructor takes back its count.
  if (outcome.ok()) capture.speaker = std::move(sender);
  return outcome;
}

void stop_speaker_capture(Capture& capture) {
  std::lock_guard hold(capture.speaker_lock);
  if (!capture.speaker) return;
  capture.speaker->stop();
  capture.speaker.reset();
}

}  // namespace tallowin::capture
