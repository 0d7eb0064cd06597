#include "core/shell/gtk_main_thread.h"

#include <glib.h>

namespace tallowin {

// One idle source drains the whole queue, so tasks keep the order they were
// posted in whatever thread posted them.
void GtkMainThread::post(std::function<void()> task) {
  std::lock_guard hold(lock_);
  tasks_.push_back(std::move(task));
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkMainThread::drain, this, nullptr);
  }
}

int GtkMainThread::drain(void* data) {
  auto* self = static_cast<GtkMainThread*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard hold(self->lock_);
    batch.swap(self->tasks_);
    self->scheduled_ = false;
  }
  for (auto& task : batch) task();
  return G_SOURCE_REMOVE;
}

}  // namespace tallowin
