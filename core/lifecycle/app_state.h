// The state objects that live for the whole process. Commands and background
// threads reach them through AppState; each is created once at start-up.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/lifecycle/unique_fd.h"

namespace tallowin {

namespace localchat {
class Instance;
}
namespace capture {
class SpeakerCapture;
}

// Whether the page holds changes that quitting would lose (the close guard).
struct UnsavedChanges {
  std::atomic<bool> value{false};
};

// The running local chat instance, if any.
struct LocalChat {
  std::mutex lock;
  std::shared_ptr<localchat::Instance> running;  // guarded by lock
};

// Recordings being written, and the speaker capture slot.
struct Capture {
  std::mutex recordings_lock;
  std::map<std::string, UniqueFd> open_recordings;  // by file name; guarded by recordings_lock
  std::mutex speaker_lock;
  std::shared_ptr<capture::SpeakerCapture> speaker;  // guarded by speaker_lock
};

// Shared between the command bridge, the main thread and the watchdog thread.
// Times are milliseconds since `origin`, a monotonic instant.
struct WatchdogRecord {
  const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  std::atomic<std::uint64_t> window_beat_ms{0};
  std::atomic<std::uint64_t> page_beat_ms{0};
  std::atomic<bool> window_shown{false};

  std::uint64_t now_ms() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - origin)
                                          .count());
  }
};

// Created in this order before the first window exists.
struct AppState {
  UnsavedChanges unsaved_changes;
  LocalChat local_chat;
  Capture capture;
  std::shared_ptr<WatchdogRecord> watchdog = std::make_shared<WatchdogRecord>();
};

}  // namespace tallowin
