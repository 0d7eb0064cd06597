// Crash handling: what the program leaves behind when it fails.
//
// Internal faults (an exception nobody caught, or fatal_fault) write
// "panicked on thread <name>: <description>" to crash.log. On a thread
// started with spawn_named_thread the fault ends only that thread (or, for
// the worker pool, only the task); anywhere else the terminate hook writes
// the line and then the previous hook runs.
//
// Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) are handled once,
// on an alternate stack: "crashed with error 0x<signal> in <module>" goes to
// crash.log, the alert helper is started to show the user what happened (and
// waited for at most two seconds), and the process then dies of the signal as
// it would have. The handler allocates nothing and takes no user-space lock,
// so a crash inside the allocator is handled too; should it still get stuck,
// the process ends by SIGALRM ten seconds after the crash.
#pragma once

#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace tallowin::resilience {

// An unexpected state the program cannot go on from.
class InternalFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws an InternalFault described by `message` and where it was raised.
[[noreturn]] void fatal_fault(std::string_view message, std::source_location where = std::source_location::current());

// This thread's name: its own, "main" for the main thread, else "unnamed".
std::string current_thread_name();

// The internal-fault line for a thread and a fault description.
std::string panic_line(std::string_view thread, std::string_view description);

// Chains the terminate hook and sends faults on named threads (see
// lifecycle/named_thread.h) to crash.log; call first thing at start-up.
void install_fault_hook();

// Arms the fatal-signal handlers; call right after install_fault_hook.
void install_crash_handlers();

// The alert helper's caption and text for a crash in `module` by `signal`.
std::string crash_caption(std::string_view module);
std::string crash_text(std::string_view module, int signal);

// The warning about the network filter that closes the program, in the
// words of the platform's text table.
extern const std::string_view kFilterWarning;
inline constexpr std::string_view kFilterWarningCaption = "Tallowin will close on its own";
inline constexpr std::string_view kFilterCrashCaption = "Tallowin closed because of Astrill VPN";
inline constexpr std::string_view kCrashCaption = "Tallowin closed unexpectedly";

// Shows a warning box through the alert helper without waiting for it.
void show_alert_detached(std::string caption, std::string text);
// Shows a warning box through the alert helper and waits until it is closed.
void show_alert(const std::string& caption, const std::string& text);

}  // namespace tallowin::resilience
