/*
 * Waits for another process to end by polling a descriptor for it until a deadline.
 */
#include "core/lifecycle/handover.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace tallowin {

HandoverResult wait_for_predecessor(std::uint32_t pid, std::chrono::milliseconds limit) {
  // pid_t is a signed 32-bit number here, so a larger value would turn negative in the cast below.
  if (pid == 0 || pid > 0x7FFFFFFF) return HandoverResult::kNotRunning;
  int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) return HandoverResult::kNotRunning;

  // The descriptor becomes readable when the process ends.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  HandoverResult result = HandoverResult::kTimedOut;
  // The time left is worked out afresh each round, so a poll interrupted by a signal does not
  // extend the limit.
  for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
    // Rounded up: with 0.4 ms left poll gets 1, where 0 would return at once and make the loop
    // spin.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) {
      result = HandoverResult::kExited;
      break;
    }
    if (n < 0 && errno != EINTR) break;
  }
  close(fd);
  return result;
}

}  // namespace tallowin
