/*
 * Runs io_ on a set of threads, with commands_ as a strand over them. guard_ keeps io_.run() from
 * returning while no work is queued, and holder_ tells the destructor what to stop.
 */
#include "localchat/runtime.h"

#include <asio/post.hpp>

#include "core/lifecycle/named_thread.h"

namespace tallowin::localchat {

Runtime::Runtime(unsigned threads) : guard_(asio::make_work_guard(io_)), commands_(asio::make_strand(io_)) {
  for (unsigned i = 0; i < threads; ++i)
    // A task that faults is reported and ends alone; the thread goes on.
    threads_.push_back(spawn_named_thread("local-chat", [this] {
      while (!run_reporting_faults("local-chat", [this] { io_.run(); })) {
      }
    }));
}

Runtime::~Runtime() {
  InstanceHolder* holder = nullptr;
  {
    // The lock covers only the pointer's copy, so stop_local_chat() runs without it.
    std::lock_guard guard(lock_);
    holder = holder_;
  }
  if (holder) stop_local_chat(*holder);
  guard_.reset();
  // Makes run() return even with handlers still queued; without it join() could wait on them.
  io_.stop();
  for (auto& thread : threads_) thread.join();
}

void Runtime::run_in_order(std::function<void()> task) { asio::post(commands_, std::move(task)); }

Result<std::string> Runtime::start(InstanceHolder& holder, const std::string& user_id, std::string_view name,
                                   InstanceOptions options) {
  {
    std::lock_guard guard(lock_);
    holder_ = &holder;
  }
  return start_local_chat(holder, io_, user_id, name, std::move(options));
}

}  // namespace tallowin::localchat
