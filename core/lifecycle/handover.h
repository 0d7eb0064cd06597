// Waiting for the process this one replaces (the watchdog's self-restart).
#pragma once

#include <chrono>
#include <cstdint>

namespace tallowin {

inline constexpr std::chrono::milliseconds kHandoverLimit{15000};

enum class HandoverResult {
  kNotRunning,  // no such process, or it could not be opened: nothing to wait for
  kExited,
  kTimedOut,
};

// Waits for process `pid` to end, at most `limit`.
HandoverResult wait_for_predecessor(std::uint32_t pid, std::chrono::milliseconds limit = kHandoverLimit);

}  // namespace tallowin
