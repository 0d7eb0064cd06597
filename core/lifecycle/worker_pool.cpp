#include "core/lifecycle/worker_pool.h"

#include "core/lifecycle/named_thread.h"

namespace tallowin {

WorkerPool::WorkerPool(unsigned threads) : guard_(asio::make_work_guard(context_)) {
  for (unsigned i = 0; i < threads; ++i) {
    // A task that faults is reported and ends alone; the thread goes on
    // with the next task.
    threads_.push_back(spawn_named_thread("worker", [this] {
      while (!run_reporting_faults("worker", [this] { context_.run(); })) {
      }
    }));
  }
}

WorkerPool::~WorkerPool() { shut_down(); }

void WorkerPool::shut_down() {
  guard_.reset();
  context_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

}  // namespace tallowin
