// Notifications and launcher counts for the headless host and tests: each
// shown notification is kept with its click, which a test can perform.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/platform/launcher_entry.h"
#include "core/platform/notifier.h"

namespace tallowin {

class RecordingNotifier final : public Notifier {
 public:
  struct Shown {
    NotificationContent content;
    std::function<void()> click;
  };

  void show(const NotificationContent& content, std::function<void()> on_activate) override {
    {
      std::lock_guard hold(lock_);
      shown_.push_back({content, std::move(on_activate)});
    }
    changed_.notify_all();
  }

  // Waits until `count` notifications have been shown, and returns them all.
  std::vector<Shown> wait_for(std::size_t count) {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return shown_.size() >= count; });
    return shown_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Shown> shown_;  // guarded by lock_
};

class RecordingLauncherEntry final : public LauncherEntry {
 public:
  void set_count(std::uint32_t count) override { counts.push_back(count); }
  std::vector<std::uint32_t> counts;
};

}  // namespace tallowin
