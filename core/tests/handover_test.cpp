/*
 * Forks real child processes as predecessors and checks how wait_for_predecessor ends: the child
 * exits in time, outlives the limit, or is already gone. Each test reaps its own child with
 * waitpid, and the point where it does so decides what the wait can see.
 */
#include "core/lifecycle/handover.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace tallowin {
namespace {

using namespace std::chrono_literals;

pid_t start_child(int lifetime_ms) {
  pid_t pid = fork();
  if (pid == 0) {
    usleep(static_cast<useconds_t>(lifetime_ms) * 1000);
    // The child is a copy of the test runner, so exit() would run the runner's exit handlers and
    // flush its buffered output a second time.
    _exit(0);
  }
  return pid;
}

TEST(Handover, EndsAsSoonAsThePredecessorExits) {
  pid_t child = start_child(200);
  auto start = std::chrono::steady_clock::now();
  // The child is reaped only further down, so the wait has to notice the exit while the process is
  // still a zombie.
  EXPECT_EQ(wait_for_predecessor(static_cast<std::uint32_t>(child), 20s), HandoverResult::kExited);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  waitpid(child, nullptr, 0);
}

TEST(Handover, GivesUpAtTheLimitWhenThePredecessorStays) {
  pid_t child = start_child(60000);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for_predecessor(static_cast<std::uint32_t>(child), 300ms), HandoverResult::kTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  // Without the kill, waitpid would block for the rest of the child's 60 seconds.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(Handover, MissingProcessIsNotAnError) {
  pid_t child = start_child(0);
  waitpid(child, nullptr, 0);  // reaped: the id names no process now
  EXPECT_EQ(wait_for_predecessor(static_cast<std::uint32_t>(child), 5s), HandoverResult::kNotRunning);
  EXPECT_EQ(wait_for_predecessor(0), HandoverResult::kNotRunning);
}

}  // namespace
}  // namespace tallowin
