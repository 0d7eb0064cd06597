// Threads the program starts. Each one is named, has an alternate signal
// stack (so a fatal signal is still reported when the thread's own stack is
// exhausted), and meets internal faults (exceptions its body lets out) on its
// own: the fault is reported and ends only that thread, instead of the whole
// program through std::terminate.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace tallowin {

// Where faults on named threads are reported, as the thread's name and the
// fault's description. Set once at start-up, before any thread starts;
// without one they go to standard error.
using ThreadFaultReporter = void (*)(std::string_view thread, std::string_view description);
void set_thread_fault_reporter(ThreadFaultReporter reporter);

// Runs `body`, reporting a fault it lets out under the name `thread`.
// Returns false when it faulted.
bool run_reporting_faults(std::string_view thread, const std::function<void()>& body);

// Starts a thread named `name` (the system keeps 15 bytes of it) that runs
// `body` with its faults reported.
std::thread spawn_named_thread(std::string name, std::function<void()> body);

}  // namespace tallowin
