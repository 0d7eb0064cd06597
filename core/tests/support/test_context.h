// A command context for tests: real state and worker pool, fakes for the
// window and the system, and a main thread the test drains by hand.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/bridge/command_context.h"
#include "core/lifecycle/worker_pool.h"
#include "core/platform/fakes/recording_file_shell.h"
#include "core/platform/fakes/recording_notifier.h"
#include "core/platform/fakes/recording_process_control.h"
#include "core/platform/fakes/recording_shortcuts.h"
#include "core/platform/fakes/recording_tray.h"
#include "core/platform/fakes/recording_url_opener.h"
#include "core/platform/fakes/scripted_file_dialogs.h"
#include "core/updates/updater.h"

namespace tallowin::testing {

// Queues tasks until the test's own thread runs them inside run_until. post may be called from
// worker threads; nothing runs at the moment of posting, so the test decides when main-thread work
// happens.
class ManualMainThread final : public MainThread {
 public:
  void post(std::function<void()> task) override {
    {
      std::lock_guard hold(lock_);
      tasks_.push_back(std::move(task));
    }
    // Notified after the lock is released, so the woken thread does not have to wait for it.
    wake_.notify_all();
  }
  // Runs posted tasks until `done` holds.
  template <typename Pred>
  void run_until(Pred done) {
    // The condition is checked before the first task and after each one, so tasks left over when
    // it holds stay queued. The wait below has no time limit: the condition must come true through
    // tasks that are posted, or the test hangs.
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock hold(lock_);
        wake_.wait(hold, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Runs with the lock released, so a task may itself post another one without a deadlock.
      task();
    }
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;  // guarded by lock_
};

// Counts requests to show the window and records exit codes instead of ending the process, so a
// test can go on and check them. The state queries answer false whatever was called before.
struct FakeWindow final : AppWindow {
  int shown = 0;
  std::vector<int> exits;
  void show_main_window() override { ++shown; }
  void exit(int code) override { exits.push_back(code); }
  void minimize() override {}
  void toggle_maximize() override {}
  bool is_maximized() override { return false; }
  bool is_visible() override { return false; }
  bool is_focused() override { return false; }
  void start_dragging() override {}
  void request_close() override {}
};

// The test sets value to choose the answer; until then it is an empty optional.
struct FakeIdleTime final : IdleTime {
  std::optional<std::uint32_t> value;
  std::optional<std::uint32_t> idle_seconds() override { return value; }
};

// Both calls return an empty optional and leave the system's autostart settings alone.
struct FakeLaunch final : LaunchAtLogin {
  std::optional<std::string> enable() override { return std::nullopt; }
  std::optional<std::string> disable() override { return std::nullopt; }
};

// Fails on opening, without touching the format or calling the callback, so tests do not depend on
// the machine's sound devices.
struct NoAudio final : LoopbackAudio {
  Result<std::unique_ptr<LoopbackStream>> open_default_output(BlockCallback, LoopbackFormat&) override {
    return Failure{"No speakers or headphones were found."};
  }
};

// Keeps events and channel messages in two separate lists, each in order of arrival. Neither list
// has a lock, so read them only when no other thread can still be emitting.
struct RecordedEvents final : EventSink {
  std::vector<std::pair<std::string, Json>> events;
  std::vector<std::pair<std::string, Bytes>> messages;
  void emit(std::string_view event, const Json& payload) override { events.emplace_back(std::string(event), payload); }
  void send(std::string_view channel, const Bytes& message) override {
    messages.emplace_back(std::string(channel), message);
  }
};

// Fails at once for any address, so nothing is in flight and cancel_all has nothing to do.
struct NoNetwork final : HttpClient {
  Result<Bytes> get(const std::string&, std::size_t, const DownloadProgress*) override {
    return Failure{"The download failed: no network in tests."};
  }
  void cancel_all() override {}
};

// The order of the members matters, as they are built from top to bottom and destroyed in reverse.
// updater takes http and context takes nearly everything else, so both come after what they use. A
// test acts through context and then inspects the fakes here directly.
struct TestContext {
  AppState state;
  FakeWindow window;
  FakeIdleTime idle_time;
  RecordingUrlOpener opener;
  ScriptedFileDialogs dialogs;
  RecordingFileShell files;
  NoAudio audio;
  RecordingShortcuts shortcuts;
  FakeLaunch launch;
  RecordedEvents events;
  ManualMainThread main_thread;
  // Two real threads. Being declared after main_thread, events and state, the pool is destroyed
  // while those still exist.
  WorkerPool workers{2};
  RecordingTray tray;
  RecordingLauncherEntry launcher_entry;
  RecordingNotifier notifier;
  NoNetwork http;
  Updater updater{UpdaterSettings{}, http};
  RecordingProcessControl process;
  CommandContext context{.state = state,
                         .window = window,
                         .idle_time = idle_time,
                         .opener = opener,
                         .dialogs = dialogs,
                         .files = files,
                         .audio = audio,
                         .shortcuts = shortcuts,
                         .launch = launch,
                         .events = events,
                         .main_thread = main_thread,
                         .workers = workers,
                         .tray = tray,
                         .launcher_entry = launcher_entry,
                         .notifier = notifier,
                         .updater = updater,
                         .process = process};
};

}  // namespace tallowin::testing
