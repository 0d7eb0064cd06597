// Listening to what the computer plays: a capture of the default output
// device (speakers or headphones) in that device's own format.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "core/result.h"

namespace tallowin {

// The sample types a capture can deliver.
enum class SampleType { kS16, kS32, kU16, kF32 };

struct LoopbackFormat {
  SampleType type = SampleType::kF32;
  unsigned channels = 2;
  unsigned rate = 48000;  // frames per second
};

// A running capture; dropping it stops it.
class LoopbackStream {
 public:
  virtual ~LoopbackStream() = default;
};

class LoopbackAudio {
 public:
  virtual ~LoopbackAudio() = default;
  // Blocks of interleaved samples in native byte order, delivered on the
  // facility's own thread; the callback must not wait.
  using BlockCallback = std::function<void(const void* samples, std::size_t bytes)>;

  // Opens and starts a capture of the default output device. On success
  // `format` says what the blocks hold. Failures are sentences for the user:
  // "No speakers or headphones were found.", "The speakers use a sound format
  // Tallowin cannot read (<name>).", "Could not listen to the speakers: …" or
  // the facility's own text.
  virtual Result<std::unique_ptr<LoopbackStream>> open_default_output(BlockCallback on_block,
                                                                      LoopbackFormat& format) = 0;
};

}  // namespace tallowin
