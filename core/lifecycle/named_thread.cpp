/*
 * Starts threads whose body runs inside a catch-all. A new thread names itself, installs its
 * alternate signal stack and then runs the body through run_reporting_faults, which hands an
 * escaping exception to the current reporter. That reporter is one atomic pointer shared by all
 * threads, so a fault uses whichever was set last.
 */
#include "core/lifecycle/named_thread.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <exception>
#include <iostream>
#include <memory>

namespace tallowin {
namespace {

constexpr std::size_t kAlternateStackSize = 64 * 1024;

void report_to_standard_error(std::string_view thread, std::string_view description) {
  std::cerr << "panicked on thread " << thread << ": " << description << '\n';
}

std::atomic<ThreadFaultReporter> g_reporter{report_to_standard_error};

// The thread's own alternate signal stack, removed before it is freed.
class AlternateStack {
 public:
  AlternateStack() : memory_(std::make_unique<char[]>(kAlternateStackSize)) {
    stack_t stack{};
    stack.ss_sp = memory_.get();
    stack.ss_size = kAlternateStackSize;
    // Registration applies to the calling thread only, so the object must be built on the thread
    // it serves.
    sigaltstack(&stack, nullptr);
  }
  ~AlternateStack() {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
  AlternateStack(const AlternateStack&) = delete;
  AlternateStack& operator=(const AlternateStack&) = delete;

 private:
  std::unique_ptr<char[]> memory_;
};

}  // namespace

void set_thread_fault_reporter(ThreadFaultReporter reporter) { g_reporter = reporter; }

bool run_reporting_faults(std::string_view thread, const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    // The description belongs to the exception, so a reporter that wants to keep it must copy it.
    g_reporter.load()(thread, e.what());
  } catch (...) {
    g_reporter.load()(thread, "an exception that is not a standard one");
  }
  return false;
}

std::thread spawn_named_thread(std::string name, std::function<void()> body) {
  return std::thread([name = std::move(name), body = std::move(body)] {
    // Linux refuses a name longer than 15 bytes instead of shortening it, so the cut has to happen
    // here.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    AlternateStack alternate;
    run_reporting_faults(name, body);
  });
}

}  // namespace tallowin
