// The main (event-loop) thread as a task queue other threads can post to.
#pragma once

#include <functional>

namespace tallowin {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Runs `task` on the main thread. Tasks run in the order they were posted.
  // Safe to call from any thread; never blocks.
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace tallowin
