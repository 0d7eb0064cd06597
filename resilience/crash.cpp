#include "resilience/crash.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>

#include "core/config.h"
#include "core/lifecycle/named_thread.h"
#include "core/lifecycle/own_executable.h"
#include "core/platform/texts.h"
#include "resilience/logs.h"
#include "resilience/mapped_file.h"

extern char** environ;

namespace tallowin::resilience {

const std::string_view kFilterWarning = kPlatformTexts.network_filter_warning;

namespace {

// A fixed buffer that text is added to without allocating, for use inside
// the signal handler. Text past the end is cut.
template <std::size_t N>
struct FixedText {
  char data[N];
  std::size_t length = 0;

  void add(std::string_view text) {
    for (char c : text)
      if (length + 1 < N) data[length++] = c;
    data[length] = '\0';
  }
  void add_decimal(long long value) {
    char digits[24];
    int n = 0;
    unsigned long long v = value < 0 ? 0 : static_cast<unsigned long long>(value);
    do digits[n++] = static_cast<char>('0' + v % 10);
    while ((v /= 10) != 0);
    while (n > 0) add(std::string_view(&digits[--n], 1));
  }
  void add_hex8(unsigned value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int shift = 28; shift >= 0; shift -= 4) add(std::string_view(&kHex[(value >> shift) & 0xF], 1));
  }
  std::string_view view() const { return {data, length}; }
};

bool mentions_filter(std::string_view text) {
  static constexpr std::string_view kNeedle = "asproxy";
  if (text.size() < kNeedle.size()) return false;
  for (std::size_t i = 0; i + kNeedle.size() <= text.size(); ++i) {
    bool match = true;
    for (std::size_t j = 0; j < kNeedle.size() && match; ++j) {
      char c = text[i + j];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      match = c == kNeedle[j];
    }
    if (match) return true;
  }
  return false;
}

template <std::size_t N>
void build_crash_text(FixedText<N>& out, std::string_view module, int signal, std::string_view log_path) {
  if (mentions_filter(module)) {
    out.add(kFilterWarning);
    return;
  }
  out.add("Tallowin crashed in ");
  out.add(module);
  out.add(" (error 0x");
  out.add_hex8(static_cast<unsigned>(signal));
  out.add(").\n\nDetails are in ");
  out.add(log_path);
  out.add("; please send that file to us.");
}

// Everything the signal handler needs, worked out when it is installed.
struct CrashSetup {
  FixedText<4096> exe;     // this program's own path
  FixedText<4096> helper;  // the alert helper beside it
  FixedText<4096> log;     // crash.log
  // This program's file, as the process's maps listing names it.
  std::uint64_t exe_inode = 0;
  unsigned exe_dev_major = 0;
  unsigned exe_dev_minor = 0;
  std::atomic_flag handled = ATOMIC_FLAG_INIT;
};
CrashSetup g_setup;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAlternateStackSize = 64 * 1024;

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// How long a crashing process waits for the alert helper before it dies
// anyway: the helper stays up until the user answers, but the crashed process
// must not keep the single-instance lock meanwhile.
constexpr int kHelperWaitMs = 2000;
// However crash handling goes (a lock held by the faulting code, a hung file
// system), the process is gone after this long.
constexpr unsigned kCrashHandlingLimitSeconds = 10;

// Starts the alert helper with a caption and text and waits for it at most
// `wait_ms`. Async-signal-safe: _Fork runs no fork handlers and so takes none
// of the allocator's or stdio's locks, which the faulting code may hold.
void run_helper(const char* helper, const char* caption, const char* text, int wait_ms) {
  pid_t child = _Fork();
  if (child == 0) {
    char* argv[] = {const_cast<char*>(helper), const_cast<char*>(caption), const_cast<char*>(text), nullptr};
    execve(helper, argv, environ);
    _exit(127);
  }
  if (child < 0) return;
  int status;
  if (wait_ms < 0) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return;
  }
  for (int waited = 0; waited < wait_ms; waited += 20) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) return;
    timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

// Gives `signal` its default action and lets this thread receive it.
void restore_default(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

// Ends the process by SIGALRM once the limit has passed, whatever the handler
// is stuck in.
void arm_crash_deadline() {
  restore_default(SIGALRM);
  alarm(kCrashHandlingLimitSeconds);
}

void on_fatal_signal(int signal, siginfo_t* info, void* context) {
  if (g_setup.handled.test_and_set()) {
    // Another thread is already reporting a crash; the process is going down
    // (by that thread's deadline at the latest).
    for (;;) pause();
  }
  arm_crash_deadline();
  const void* where = info ? info->si_addr : nullptr;
#if defined(__x86_64__)
  if (context) where = reinterpret_cast<const void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#endif
  // The module is looked up in the maps listing rather than with dladdr,
  // which takes the dynamic loader's lock: a thread holding that lock while it
  // waits for the allocator the faulting code holds would hang us.
  std::string_view module = "an unknown place";
  static char maps_text[16384];
  if (const int maps = where ? open("/proc/self/maps", O_RDONLY | O_CLOEXEC) : -1; maps >= 0) {
    const auto file = find_mapping(maps, reinterpret_cast<std::uintptr_t>(where), maps_text);
    close(maps);
    if (file && file->path.starts_with('/')) {
      const bool ours = (file->inode == g_setup.exe_inode && file->dev_major == g_setup.exe_dev_major &&
                         file->dev_minor == g_setup.exe_dev_minor) ||
                        file->path == g_setup.exe.view();
      module = ours ? g_setup.exe.view() : file->path;
    }
  }

  static FixedText<8192> line;
  line.length = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  line.add("[unix ");
  line.add_decimal(now.tv_sec);
  line.add("] Tallowin ");
  line.add(config::kVersion);
  line.add(" crashed with error 0x");
  line.add_hex8(static_cast<unsigned>(signal));
  line.add(" in ");
  line.add(module);
  line.add("\n");
  if (g_setup.log.length) {
    int fd = open(g_setup.log.data, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      write_all(fd, line.view());
      close(fd);
    }
  }

  static FixedText<8192> text;
  text.length = 0;
  build_crash_text(text, module, signal, g_setup.log.view());
  const std::string_view caption = mentions_filter(module) ? kFilterCrashCaption : kCrashCaption;
  static FixedText<256> caption_text;
  caption_text.length = 0;
  caption_text.add(caption);
  run_helper(g_setup.helper.data, caption_text.data, text.data, kHelperWaitMs);

  // Die of the signal, as the process would have without us.
  restore_default(signal);
  raise(signal);
  _exit(128 + signal);
}

std::terminate_handler g_previous_terminate = nullptr;

std::string describe_current_exception() {
  if (auto error = std::current_exception()) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "an exception that is not a standard one";
    }
  }
  return "terminate called without an active exception";
}

void on_terminate() {
  append_crash_line(panic_line(current_thread_name(), describe_current_exception()));
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

void fatal_fault(std::string_view message, std::source_location where) {
  throw InternalFault(std::string(where.file_name()) + ":" + std::to_string(where.line()) + ": " +
                      std::string(message));
}

std::string current_thread_name() {
  if (syscall(SYS_gettid) == getpid()) return "main";
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof(name)) == 0 && name[0]) return name;
  return "unnamed";
}

std::string panic_line(std::string_view thread, std::string_view description) {
  return "panicked on thread " + std::string(thread) + ": " + std::string(description);
}

void install_fault_hook() {
  g_previous_terminate = std::set_terminate(on_terminate);
  set_thread_fault_reporter([](std::string_view thread, std::string_view description) {
    append_crash_line(panic_line(thread, description));
  });
}

void install_crash_handlers() {
  const auto exe = own_executable();
  g_setup.exe.add(exe.string());
  g_setup.helper.add((exe.parent_path() / "tallowin-alert").string());
  if (auto folder = log_folder(); !folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    g_setup.log.add((folder / kCrashLog).string());
  }
  if (struct stat file{}; stat(g_setup.exe.data, &file) == 0) {
    g_setup.exe_inode = file.st_ino;
    g_setup.exe_dev_major = major(file.st_dev);
    g_setup.exe_dev_minor = minor(file.st_dev);
  }

  static char alternate_stack[kAlternateStackSize];
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof(alternate_stack);
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

std::string crash_caption(std::string_view module) {
  return std::string(mentions_filter(module) ? kFilterCrashCaption : kCrashCaption);
}

std::string crash_text(std::string_view module, int signal) {
  FixedText<8192> text;
  build_crash_text(text, module, signal, (log_folder() / kCrashLog).string());
  return std::string(text.view());
}

void show_alert(const std::string& caption, const std::string& text) {
  const std::string helper = (own_executable().parent_path() / "tallowin-alert").string();
  run_helper(helper.c_str(), caption.c_str(), text.c_str(), -1);
}

void show_alert_detached(std::string caption, std::string text) {
  const std::string helper = (own_executable().parent_path() / "tallowin-alert").string();
  spawn_named_thread("alert", [helper, caption = std::move(caption), text = std::move(text)] {
    run_helper(helper.c_str(), caption.c_str(), text.c_str(), -1);
  }).detach();
}

}  // namespace tallowin::resilience
