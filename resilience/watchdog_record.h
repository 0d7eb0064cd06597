// The beats the watchdog reads. Shared between the command bridge (the page's
// beat), the main thread (the window's beat) and the watchdog thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tallowin::resilience {

// Times are milliseconds since `origin`, a monotonic instant.
struct WatchdogRecord {
  const std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  std::atomic<std::uint64_t> window_beat_ms{0};
  std::atomic<std::uint64_t> page_beat_ms{0};
  std::atomic<bool> window_shown{false};

  std::uint64_t now_ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - origin).count());
  }
};

}  // namespace tallowin::resilience
