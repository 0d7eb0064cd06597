#include "lifecycle/worker_pool.h"

#include <pthread.h>

namespace tallowin {

WorkerPool::WorkerPool(unsigned threads) : guard_(asio::make_work_guard(context_)) {
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "worker");
      context_.run();
    });
  }
}

WorkerPool::~WorkerPool() {
  guard_.reset();
  context_.stop();
  for (auto& t : threads_) t.join();
}

}  // namespace tallowin
