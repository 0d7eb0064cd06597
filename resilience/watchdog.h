// The watchdog: a thread named "watchdog" that replaces the process with a
// fresh one when the main thread, or the page while the window is on screen,
// stops answering for more than 45 s. Restarts are logged to watchdog.log.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/lifecycle/main_thread.h"
#include "resilience/watchdog_record.h"

namespace tallowin::resilience {

struct WatchdogHooks {
  // Asked on the main thread by every heartbeat: is the window visible and
  // not minimised?
  std::function<bool()> window_shown;
  // Runs on the watchdog thread at the start of every cycle. Tests only.
  std::function<void()> on_cycle;
};

// Sets both beats to now and starts the thread; it runs until the process
// ends. Returns false when the thread could not be created.
bool start_watchdog(std::shared_ptr<WatchdogRecord> record, MainThread& main_thread, WatchdogHooks hooks);

// Logs the reason, starts this program again as an independent process with
// "--restart-after=<this pid>" (and "--restart-hidden" unless keep_visible)
// and ends this process with exit code 3. Returns only when the new process
// could not be started, after logging that too.
void restart_self(std::string_view reason, bool keep_visible);

}  // namespace tallowin::resilience
