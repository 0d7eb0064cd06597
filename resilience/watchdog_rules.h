// The watchdog's decisions, apart from threads and clocks so that they can be
// tested with a fake clock. Times are milliseconds on the monotonic clock
// since the watchdog record's origin.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "resilience/watchdog_record.h"

namespace tallowin::resilience {

inline constexpr std::uint64_t kCycleMs = 5000;
inline constexpr std::uint64_t kGraceMs = 60000;
inline constexpr std::uint64_t kTimeJumpMs = 15000;  // a longer gap between cycles is sleep or a freeze
inline constexpr std::uint64_t kSilenceLimitMs = 45000;

inline constexpr std::string_view kWindowSilent = "the window stopped responding";
inline constexpr std::string_view kPageSilent = "the page stopped responding";
inline constexpr std::string_view kRestartFailed = "could not start a new Tallowin; leaving this one running";

struct Restart {
  std::string_view reason;
  bool keep_visible;
};

// The loop's own memory between cycles.
class WatchdogCycle {
 public:
  explicit WatchdogCycle(std::uint64_t start_ms) : grace_end_ms_(start_ms + kGraceMs), last_cycle_ms_(start_ms) {}

  // Called after each pause. After a time jump both beats restart from now
  // and the grace period begins again.
  void wake(WatchdogRecord& record, std::uint64_t now_ms);

  // Whether the record shows a hang that calls for a restart now. The main
  // thread's silence is judged first; the page counts only while shown.
  std::optional<Restart> verdict(const WatchdogRecord& record, std::uint64_t now_ms) const;

 private:
  std::uint64_t grace_end_ms_;
  std::uint64_t last_cycle_ms_;
};

// The main-thread heartbeat: records whether the window is on screen and
// that the main thread answered. A window that has just come on screen gives
// its page a fresh start, since its timers were slowed while hidden.
void main_thread_heartbeat(WatchdogRecord& record, bool window_shown, std::uint64_t now_ms);

}  // namespace tallowin::resilience
