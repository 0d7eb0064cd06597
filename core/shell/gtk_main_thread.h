// Posts tasks to the GTK main loop in order.
#pragma once

#include <deque>
#include <mutex>

#include "core/lifecycle/main_thread.h"

namespace tallowin {

class GtkMainThread final : public MainThread {
 public:
  void post(std::function<void()> task) override;

 private:
  static int drain(void* self);

  std::mutex lock_;
  std::deque<std::function<void()>> tasks_;  // guarded by lock_
  bool scheduled_ = false;                   // guarded by lock_
};

}  // namespace tallowin
