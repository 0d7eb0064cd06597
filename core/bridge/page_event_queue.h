// Events on their way to the page from other threads, through the main
// thread, for a source that can be flooded (a peer on the network).
//
// An event that says something new (a message arrived) keeps its place in
// line and is never dropped. A signal only carries the latest state of
// something, named by its event and a key (who is typing where, the peer
// list): the first goes at once, then at most one per interval, the latest
// of those that came meanwhile. A signal still waiting for the main thread
// when a newer one of the same event and key comes is replaced, and the new
// one takes its place at the end of the line; one that a later event makes
// moot can be dropped.
//
// However fast events come, the main thread holds at most one task of this
// queue at a time: what arrives while that task waits joins the batch it
// delivers. So what waits between the source and the page is its messages
// and at most one signal per event and key.
//
// Threads: every member may be called from any thread. Made with create();
// the task on the main thread and the interval timers keep it alive, and it
// holds no timer itself, so it may outlive the timers' io_context.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <asio/io_context.hpp>

#include "core/bridge/events.h"
#include "core/lifecycle/main_thread.h"

namespace tallowin {

class PageEventQueue : public std::enable_shared_from_this<PageEventQueue> {
 public:
  // `main_thread` and `sink` must outlive the queue; the interval timers run
  // on `timers`.
  static std::shared_ptr<PageEventQueue> create(MainThread& main_thread, EventSink& sink, asio::io_context& timers,
                                                std::chrono::milliseconds interval);

  // An event that is never dropped, delivered after everything given before.
  void emit(std::string_view event, Json payload);
  // The latest state of (`event`, `key`).
  void signal(std::string_view event, std::string_view key, Json payload);
  // The state of (`event`, `key`) that has not reached the page yet is moot.
  void drop(std::string_view event, std::string_view key);

 private:
  using SignalKey = std::pair<std::string, std::string>;
  struct Entry {
    std::string event;
    Json payload;
    std::optional<SignalKey> signal;
  };
  // A signal's interval that has not ended; `latest` came during it.
  struct Held {
    std::optional<Json> latest;
  };

  PageEventQueue(MainThread& main_thread, EventSink& sink, asio::io_context& timers, std::chrono::milliseconds interval)
      : main_thread_(main_thread), sink_(sink), timers_(timers), interval_(interval) {}

  // With lock_ held.
  void enqueue(Entry entry);
  void remove_waiting(const SignalKey& key);
  void hold(const SignalKey& key);

  void interval_ended(const SignalKey& key);
  void deliver();

  MainThread& main_thread_;
  EventSink& sink_;
  asio::io_context& timers_;
  const std::chrono::milliseconds interval_;

  std::mutex lock_;
  std::deque<Entry> waiting_;       // guarded by lock_; not yet taken by the main thread
  bool delivery_posted_ = false;    // guarded by lock_
  std::map<SignalKey, Held> held_;  // guarded by lock_
};

}  // namespace tallowin
