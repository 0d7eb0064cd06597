/*
 * Runs the watchdog thread and the restart it may order. Each cycle sleeps, lets the rules look at
 * the clock, posts a heartbeat to the main thread and then asks for a verdict on the beats in the
 * shared record. A verdict spawns a new copy of the program and ends this one; if that fails, the
 * loop carries on.
 */
#include "resilience/watchdog.h"

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>

#include "core/lifecycle/named_thread.h"
#include "core/lifecycle/own_executable.h"
#include "resilience/crash.h"
#include "resilience/logs.h"
#include "resilience/watchdog_rules.h"

extern char** environ;

namespace tallowin::resilience {
namespace {

void pause_one_cycle() {
  timespec left{static_cast<time_t>(kCycleMs / 1000), 0};
  // clock_nanosleep returns its error instead of setting errno, and on a signal stores the time
  // left, so the sleep resumes where it stopped.
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

void watchdog_loop(std::shared_ptr<WatchdogRecord> record, MainThread& main_thread, WatchdogHooks hooks) {
  WatchdogCycle cycle(record->now_ms());
  for (;;) {
    pause_one_cycle();
    if (hooks.on_cycle) hooks.on_cycle();
    cycle.wake(*record, record->now_ms());
    // Posted, never waited for: a hung main thread cannot hang the watchdog.
    main_thread.post(
        [record, shown = hooks.window_shown] { main_thread_heartbeat(*record, shown && shown(), record->now_ms()); });
    if (auto restart = cycle.verdict(*record, record->now_ms())) restart_self(restart->reason, restart->keep_visible);
  }
}

}  // namespace

bool start_watchdog(std::shared_ptr<WatchdogRecord> record, MainThread& main_thread, WatchdogHooks hooks) {
  const auto now = record->now_ms();
  // Set before the thread exists, so that it cannot read the initial zeros as a long silence.
  record->window_beat_ms = now;
  record->page_beat_ms = now;
  try {
    // The detached thread shares ownership of the record but only refers to main_thread, which
    // must therefore outlive it.
    spawn_named_thread("watchdog", [record, &main_thread, hooks = std::move(hooks)] {
      watchdog_loop(record, main_thread, hooks);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void restart_self(std::string_view reason, bool keep_visible) {
  append_log_line(kWatchdogLog, std::string("restarted itself: ") + std::string(reason));
  const auto& exe = own_executable();
  if (exe.empty()) return;

  std::string restart_after = "--restart-after=" + std::to_string(getpid());
  std::string hidden = "--restart-hidden";
  // With keep_visible the third entry is null and ends the list early, so the new process does not
  // see --restart-hidden.
  char* argv[] = {const_cast<char*>(exe.c_str()), restart_after.data(), keep_visible ? nullptr : hidden.data(),
                  nullptr};
  // Its own session, so that it is not ended together with this process.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  const int failed = posix_spawn(&child, exe.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  // _exit runs no exit handlers or static destructors, which could wait for the thread that hangs.
  if (failed == 0) _exit(3);
  append_log_line(kWatchdogLog, std::string("restarted itself: ") + std::string(kRestartFailed));
}

}  // namespace tallowin::resilience
