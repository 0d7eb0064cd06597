// A link opener for tests: remembers the links instead of opening them.
#pragma once

#include <mutex>
#include <vector>

#include "core/platform/url_opener.h"

namespace tallowin {

class RecordingUrlOpener final : public UrlOpener {
 public:
  std::optional<std::string> open(const std::string& url) override {
    std::lock_guard hold(lock_);
    opened_.push_back(url);
    return std::nullopt;
  }
  std::vector<std::string> opened() const {
    std::lock_guard hold(lock_);
    return opened_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> opened_;  // guarded by lock_
};

}  // namespace tallowin
