// The worker pool: one Asio io_context run by a few threads named "worker".
// Worker commands and background tasks run here; a task that faults is
// reported (see lifecycle/named_thread.h) and the pool goes on.
#pragma once

#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace tallowin {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads = 3);
  ~WorkerPool();  // shuts down

  // Drops the tasks not yet started, waits for those under way and joins the
  // threads; later tasks are dropped. Whatever the tasks use must outlive
  // this call. Idempotent; not from a worker thread.
  void shut_down();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  asio::io_context& context() { return context_; }

 private:
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace tallowin
