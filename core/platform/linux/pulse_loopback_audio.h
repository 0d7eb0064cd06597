// Listening to the speakers through the PulseAudio API (which PipeWire
// desktops serve too): the default sink's monitor source, in the sink's own
// sample format, channel count and rate.
#pragma once

#include "core/platform/loopback_audio.h"

namespace tallowin {

class PulseLoopbackAudio final : public LoopbackAudio {
 public:
  Result<std::unique_ptr<LoopbackStream>> open_default_output(BlockCallback on_block, LoopbackFormat& format) override;
};

}  // namespace tallowin
