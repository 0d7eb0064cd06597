/*
 * Collects events from any thread under a lock and hands them to the sink in batches on the main
 * thread. Plain events all go out in order, while a signal with the same event and key is limited
 * to one per interval.
 */
#include "core/bridge/page_event_queue.h"

#include <algorithm>

#include <asio/steady_timer.hpp>

namespace tallowin {

std::shared_ptr<PageEventQueue> PageEventQueue::create(MainThread& main_thread, EventSink& sink,
                                                       asio::io_context& timers, std::chrono::milliseconds interval) {
  return std::shared_ptr<PageEventQueue>(new PageEventQueue(main_thread, sink, timers, interval));
}

void PageEventQueue::emit(std::string_view event, Json payload) {
  std::lock_guard guard(lock_);
  enqueue({std::string(event), std::move(payload), std::nullopt});
}

void PageEventQueue::signal(std::string_view event, std::string_view key, Json payload) {
  SignalKey signal{std::string(event), std::string(key)};
  std::lock_guard guard(lock_);
  // Within the interval only the newest payload is kept. Of signals A, B and C sent in quick
  // succession, A is queued at once, B is overwritten, and C follows when the interval ends.
  if (auto held = held_.find(signal); held != held_.end()) {
    held->second.latest = std::move(payload);
    return;
  }
  enqueue({signal.first, std::move(payload), signal});
  hold(signal);
}

void PageEventQueue::drop(std::string_view event, std::string_view key) {
  const SignalKey signal{std::string(event), std::string(key)};
  std::lock_guard guard(lock_);
  remove_waiting(signal);
  // The hold itself stays, so a signal sent after the drop still waits for the interval to end.
  if (auto held = held_.find(signal); held != held_.end()) held->second.latest.reset();
}

// Callers hold lock_. One posted delivery serves everything that gathers before it runs.
void PageEventQueue::enqueue(Entry entry) {
  if (entry.signal) remove_waiting(*entry.signal);
  waiting_.push_back(std::move(entry));
  if (delivery_posted_) return;
  delivery_posted_ = true;
  main_thread_.post([self = shared_from_this()] { self->deliver(); });
}

void PageEventQueue::remove_waiting(const SignalKey& key) {
  // At most one entry per signal waits, so the first found is the one.
  auto found = std::find_if(waiting_.begin(), waiting_.end(), [&](const Entry& e) { return e.signal == key; });
  if (found != waiting_.end()) waiting_.erase(found);
}

void PageEventQueue::hold(const SignalKey& key) {
  held_[key] = Held{};
  auto timer = std::make_shared<asio::steady_timer>(timers_, interval_);
  // The handler owns the timer, which would otherwise be destroyed on return and cancel the wait.
  timer->async_wait([timer, self = shared_from_this(), key](const asio::error_code& error) {
    if (!error) self->interval_ended(key);
  });
}

void PageEventQueue::interval_ended(const SignalKey& key) {
  std::lock_guard guard(lock_);
  auto held = held_.find(key);
  if (held == held_.end()) return;
  std::optional<Json> latest = std::move(held->second.latest);
  held_.erase(held);
  if (!latest) return;
  enqueue({key.first, std::move(*latest), key});
  // Sending the kept payload starts a new interval; a quiet one ends the hold.
  hold(key);
}

void PageEventQueue::deliver() {
  std::deque<Entry> batch;
  {
    // Swapping under the lock and emitting outside it lets the sink queue more events without
    // deadlock. With the flag cleared, those post a new delivery.
    std::lock_guard guard(lock_);
    batch.swap(waiting_);
    delivery_posted_ = false;
  }
  for (const Entry& entry : batch) sink_.emit(entry.event, entry.payload);
}

}  // namespace tallowin
