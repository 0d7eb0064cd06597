/*
 * Converts small sample buffers to stereo floats, then runs forward_samples over queues set up
 * beforehand. The conversion tests go through convert(), which passes the size in bytes. The
 * forwarding tests supply a callback whose return value says whether to go on, and count blocks
 * and messages in float samples, 3840 to a full message.
 */
#include "capture/speaker_samples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "capture/speaker_capture.h"

namespace tallowin::capture {
namespace {

template <typename T>
std::vector<float> convert(std::vector<T> samples, SampleType type, unsigned channels) {
  return to_stereo(samples.data(), samples.size() * sizeof(T), type, channels);
}

TEST(SpeakerSamples, ConvertsEachSampleType) {
  EXPECT_EQ(convert<std::uint16_t>({32768, 32768}, SampleType::kU16, 2), (std::vector<float>{0.0f, 0.0f}));
  // Unsigned samples are centred on 32768, so 65535 gives (65535 - 32768) / 32768, just under 1.
  EXPECT_EQ(convert<std::uint16_t>({0, 65535}, SampleType::kU16, 2), (std::vector<float>{-1.0f, 32767.0f / 32768}));
  EXPECT_EQ(convert<std::int16_t>({-32768, 16384}, SampleType::kS16, 2), (std::vector<float>{-1.0f, 0.5f}));
  EXPECT_EQ(convert<std::int32_t>({INT32_MIN, 1 << 30}, SampleType::kS32, 2), (std::vector<float>{-1.0f, 0.5f}));
  // Floats pass through unclamped: -2 stays -2.
  EXPECT_EQ(convert<float>({0.25f, -2.0f}, SampleType::kF32, 2), (std::vector<float>{0.25f, -2.0f}));
}

TEST(SpeakerSamples, MixesChannelsDownToStereo) {
  // c is 1 / sqrt(2) and k is 1 / (1 + 2c), so three contributing samples at full scale sum to 1.
  constexpr float c = 0.70710677f, k = 0.41421354f;
  struct Case {
    unsigned channels;
    std::vector<float> frame;
    float left, right;
  };
  // The 0.9 in fourth place enters no expected value, nor do the last two of eight channels. With
  // three channels, left is (0.1 + 0.283) * 0.414, about 0.159.
  const Case cases[] = {
      {1, {0.5f}, 0.5f, 0.5f},
      {2, {0.1f, 0.2f}, 0.1f, 0.2f},
      {3, {0.1f, 0.2f, 0.4f}, (0.1f + c * 0.4f) * k, (0.2f + c * 0.4f) * k},
      {4, {0.1f, 0.2f, 0.4f, 0.9f}, (0.1f + c * 0.4f) * k, (0.2f + c * 0.4f) * k},
      {5, {0.1f, 0.2f, 0.4f, 0.9f, 0.9f}, (0.1f + c * 0.4f) * k, (0.2f + c * 0.4f) * k},
      {6, {0.1f, 0.2f, 0.4f, 0.9f, 0.3f, 0.5f}, (0.1f + c * 0.4f + c * 0.3f) * k, (0.2f + c * 0.4f + c * 0.5f) * k},
      {8,
       {0.1f, 0.2f, 0.4f, 0.9f, 0.3f, 0.5f, 1.0f, 1.0f},
       (0.1f + c * 0.4f + c * 0.3f) * k,
       (0.2f + c * 0.4f + c * 0.5f) * k},
  };
  for (const Case& t : cases) {
    auto stereo = convert(t.frame, SampleType::kF32, t.channels);
    ASSERT_EQ(stereo.size(), 2u) << t.channels;
    EXPECT_FLOAT_EQ(stereo[0], t.left) << t.channels;
    EXPECT_FLOAT_EQ(stereo[1], t.right) << t.channels;
  }
  // A trailing partial frame is left out.
  EXPECT_EQ(convert<float>({0.1f, 0.2f, 0.3f}, SampleType::kF32, 2).size(), 2u);
}

std::vector<float> block(std::size_t samples) { return std::vector<float>(samples, 0.5f); }

TEST(SpeakerForwarding, BatchesUntilEnoughOrAQuietSpell) {
  CaptureQueue queue;
  // The queue lives on the stack, so the deleter does nothing.
  SpeakerCapture sender(std::shared_ptr<CaptureQueue>(&queue, [](CaptureQueue*) {}));
  for (int i = 0; i < 9; ++i) queue.push(block(960));  // 10 ms blocks, all at once
  std::vector<std::size_t> sizes;
  std::thread stopper([&] {
    // Well past the 40 ms quiet spell, so the remainder is sent before the stop, which would drop
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sender.stop();
  });
  forward_samples(queue, [&](const Bytes& message) {
    sizes.push_back(message.size() / sizeof(float));
    return true;
  });
  stopper.join();
  // Two full batches at once; the last 960 samples go out once 40 ms pass without a block.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3840, 3840, 960}));
}

TEST(SpeakerForwarding, EndsOnStopClosedQueueOrUndeliverableMessage) {
  {
    CaptureQueue queue;
    // A queue without a sender counts as closed, which would end the loop for another reason than
    // the stop.
    queue.add_sender();
    queue.push(block(100));
    queue.push(CaptureQueue::Stop{});
    int sent = 0;
    forward_samples(queue, [&](const Bytes&) { return ++sent, true; });
    EXPECT_EQ(sent, 0) << "samples gathered before a stop are dropped";
  }
  {
    CaptureQueue queue;  // no sender at all: closed
    // Returning at all is the check here.
    forward_samples(queue, [](const Bytes&) { return true; });
  }
  {
    CaptureQueue queue;
    queue.add_sender();
    for (int i = 0; i < 8; ++i) queue.push(block(3840));
    int sent = 0;
    // The second call returns false, which ends forwarding with six blocks unsent.
    forward_samples(queue, [&](const Bytes&) { return ++sent < 2; });
    EXPECT_EQ(sent, 2);
  }
}

}  // namespace
}  // namespace tallowin::capture
