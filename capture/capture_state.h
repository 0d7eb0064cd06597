// The recorder's state for the whole program: recordings being written and
// the speaker capture slot, shared by the capture commands.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/lifecycle/unique_fd.h"

namespace tallowin::capture {

class SpeakerCapture;

struct Capture {
  std::mutex recordings_lock;
  std::map<std::string, UniqueFd> open_recordings;  // by file name; guarded by recordings_lock
  std::mutex speaker_lock;
  std::shared_ptr<SpeakerCapture> speaker;  // guarded by speaker_lock
};

}  // namespace tallowin::capture
