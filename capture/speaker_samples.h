// Turning the speakers' samples into what the recorder plays: interleaved
// stereo 32-bit floats, batched into channel messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/bridge/outcome.h"
#include "core/platform/loopback_audio.h"

namespace tallowin::capture {

// One block of `channels`-channel interleaved samples (native byte order)
// as stereo frames: L and R from the front pair, centre and rear mixed in.
// A trailing partial frame is ignored.
std::vector<float> to_stereo(const void* block, std::size_t bytes, SampleType type, unsigned channels);

// 1 920 stereo frames: 40 ms at 48 000 frames per second.
inline constexpr std::size_t kBatchSamples = 3840;

// Gathers blocks into messages of at least kBatchSamples samples; whatever
// has gathered also goes out when a wait for the next block times out.
class SampleBatcher {
 public:
  // The message to send now, if any.
  std::optional<Bytes> add(const std::vector<float>& block);
  std::optional<Bytes> timed_out();

 private:
  Bytes take();
  std::vector<float> buffer_;
};

}  // namespace tallowin::capture
