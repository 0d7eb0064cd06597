// The headless host: runs the command table without a window, reading
// requests from one stream and writing replies, events and channel messages
// to another. Requests are answered in the order they arrive.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>

#include "core/bridge/dispatcher.h"
#include "core/bridge/events.h"
#include "core/lifecycle/main_thread.h"
#include "core/platform/app_window.h"

namespace tallowin::host {

class HostLoop final : public MainThread, public AppWindow, public EventSink {
 public:
  explicit HostLoop(std::ostream& out) : out_(out) {}

  void set_dispatcher(Dispatcher* dispatcher) { dispatcher_ = dispatcher; }

  // Runs until the input ends and every reply is written, or until a command
  // asks the application to exit. Returns the exit code.
  int run(std::istream& in);

  void post(std::function<void()> task) override;

  // Without a window, the window commands only keep their state.
  void show_main_window() override {}
  void exit(int code) override { exit_code_ = code; }
  void minimize() override {}
  void toggle_maximize() override { maximized_ = !maximized_; }
  bool is_maximized() override { return maximized_; }
  bool is_visible() override { return false; }
  bool is_focused() override { return false; }
  void start_dragging() override {}
  void request_close() override {}

  void emit(std::string_view event, const Json& payload) override;
  void send(std::string_view channel, const Bytes& message) override;

 private:
  void write_line(const std::string& line);
  void start_next_request();

  std::ostream& out_;
  Dispatcher* dispatcher_ = nullptr;

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;  // guarded by lock_

  // Main-thread state.
  std::deque<std::string> lines_;  // requests not yet started
  bool input_ended_ = false;
  bool busy_ = false;  // a request is waiting for its reply
  std::optional<int> exit_code_;
  bool maximized_ = false;
};

}  // namespace tallowin::host
