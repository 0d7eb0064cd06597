/*
 * Runs commands one at a time on the thread that calls run(), while a detached reader thread feeds
 * it. The reader posts a task for each input line, and running that task appends the line to
 * lines_, so the queue of requests needs no lock of its own. After each batch of tasks the loop
 * starts what it can and then decides whether to stop.
 */
#include "core/host/host_loop.h"

#include <istream>
#include <ostream>
#include <string>
#include <thread>

#include "core/host/host_protocol.h"
#include "core/lifecycle/named_thread.h"

namespace tallowin::host {

void HostLoop::post(std::function<void()> task) {
  {
    std::lock_guard hold(lock_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void HostLoop::write_line(const std::string& line) {
  out_ << line << '\n';
  out_.flush();
}

void HostLoop::emit(std::string_view event, const Json& payload) { write_line(format_event(event, payload)); }

void HostLoop::send(std::string_view channel, const Bytes& message) { write_line(format_channel(channel, message)); }

void HostLoop::start_next_request() {
  while (!busy_ && !exit_code_ && !lines_.empty()) {
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = parse_request(line);
    if (auto* error = std::get_if<std::string>(&parsed)) {
      // A line that could not be parsed has no id to answer with, so the error goes out under a
      // null id.
      write_line(format_reply(nullptr, Outcome::Fail(*error)));
      continue;
    }
    auto& request = std::get<Request>(parsed);
    // Set before dispatch because the reply may come before dispatch returns; setting it
    // afterwards would leave the loop busy for good.
    busy_ = true;
    dispatcher_->dispatch(request.cmd, std::move(request.input), [this, id = request.id](Outcome o) {
      write_line(format_reply(id, o));
      busy_ = false;
    });
  }
}

int HostLoop::run(std::istream& in) {
  std::thread reader = spawn_named_thread("host-input", [this, &in] {
    std::string line;
    while (std::getline(in, line)) post([this, line] { lines_.push_back(line); });
    post([this] { input_ended_ = true; });
  });
  reader.detach();  // it may sit in a read when a command ends the program

  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::unique_lock hold(lock_);
      wake_.wait(hold, [this] { return !tasks_.empty(); });
      // Swapping empties the queue under the lock and lets the tasks run without it, so a task may
      // itself call post().
      batch.swap(tasks_);
    }
    for (auto& task : batch) task();
    start_next_request();
    if (exit_code_ && !busy_) return *exit_code_;
    // The end mark is posted after the last line, so by now every line has reached lines_.
    if (input_ended_ && !busy_ && lines_.empty()) return 0;
  }
}

}  // namespace tallowin::host
