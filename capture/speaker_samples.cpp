#include "capture/speaker_samples.h"

#include <bit>
#include <cstring>

namespace tallowin::capture {
namespace {

constexpr float kCentre = 0.70710677f;  // -3 dB
constexpr float kScale = 0.41421354f;   // keeps the sum of three full-scale channels in range

// Integers are scaled to -1.0 up to just under 1.0. memcpy is used because p need not be aligned
// for the sample's type.
float sample_at(const std::uint8_t* p, SampleType type) {
  switch (type) {
    case SampleType::kS16: {
      std::int16_t v;
      std::memcpy(&v, p, sizeof v);
      return static_cast<float>(v) * (1.0f / 32768.0f);
    }
    case SampleType::kS32: {
      std::int32_t v;
      std::memcpy(&v, p, sizeof v);
      return static_cast<float>(v) * (1.0f / 2147483648.0f);
    }
    case SampleType::kU16: {
      std::uint16_t v;
      std::memcpy(&v, p, sizeof v);
      // Unsigned samples have their silence at 32768, so 0 becomes -1.0 and 32768 becomes 0.0.
      return static_cast<float>(static_cast<int>(v) - 32768) * (1.0f / 32768.0f);
    }
    case SampleType::kF32: {
      float v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
  }
  return 0.0f;
}

std::size_t sample_size(SampleType type) { return type == SampleType::kS16 || type == SampleType::kU16 ? 2 : 4; }

}  // namespace

std::vector<float> to_stereo(const void* block, std::size_t bytes, SampleType type, unsigned channels) {
  std::vector<float> stereo;
  if (channels == 0) return stereo;
  const std::size_t size = sample_size(type);
  // Division drops a partial frame: 1000 bytes of six 16-bit channels are 83 frames of 12 bytes,
  // with 4 bytes left over.
  const std::size_t frames = bytes / (size * channels);
  stereo.reserve(frames * 2);
  const auto* p = static_cast<const std::uint8_t*>(block);
  float s[6] = {};
  for (std::size_t f = 0; f < frames; ++f, p += size * channels) {
    // Channels after the sixth are not read, but p still moves on by the full frame.
    for (unsigned c = 0; c < channels && c < 6; ++c) s[c] = sample_at(p + c * size, type);
    float left, right;
    if (channels == 1) {
      left = right = s[0];
    } else if (channels == 2) {
      left = s[0], right = s[1];
    } else if (channels <= 5) {
      left = (s[0] + kCentre * s[2]) * kScale;
      right = (s[1] + kCentre * s[2]) * kScale;
    } else {
      // With all three at full scale this is (1 + 0.7071 + 0.7071) * 0.4142, about 1.0.
      left = (s[0] + kCentre * s[2] + kCentre * s[4]) * kScale;
      right = (s[1] + kCentre * s[2] + kCentre * s[5]) * kScale;
    }
    stereo.push_back(left);
    stereo.push_back(right);
  }
  return stereo;
}

Bytes SampleBatcher::take() {
  static_assert(std::endian::native == std::endian::little, "messages carry little-endian floats");
  Bytes message(buffer_.size() * sizeof(float));
  std::memcpy(message.data(), buffer_.data(), message.size());
  buffer_.clear();
  return message;
}

std::optional<Bytes> SampleBatcher::add(const std::vector<float>& block) {
  buffer_.insert(buffer_.end(), block.begin(), block.end());
  // Blocks are never split, so a message can be longer than the limit: 3000 samples held and 1920
  // added go out as 4920.
  if (buffer_.size() >= kBatchSamples) return take();
  return std::nullopt;
}

std::optional<Bytes> SampleBatcher::timed_out() {
  // Without this check each silent wait would send an empty message.
  if (buffer_.empty()) return std::nullopt;
  return take();
}

}  // namespace tallowin::capture
