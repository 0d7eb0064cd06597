// Global shortcuts for the headless host and tests: keeps what is
// registered; shortcuts named in `taken` (accelerator texts) belong to
// another program and cannot be grabbed.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/platform/global_shortcuts.h"

namespace tallowin {

class RecordingShortcuts final : public GlobalShortcuts {
 public:
  explicit RecordingShortcuts(std::set<std::string> taken_grabs = {}) : taken_(std::move(taken_grabs)) {}
  bool register_shortcut(const Accelerator& accelerator) override {
    if (taken_.contains(accelerator.grab_text())) return false;
    registered_.push_back(accelerator);
    return true;
  }
  void unregister_all() override { registered_.clear(); }
  bool is_registered(const Accelerator& accelerator) const override {
    return std::find(registered_.begin(), registered_.end(), accelerator) != registered_.end();
  }

 private:
  std::set<std::string> taken_;
  std::vector<Accelerator> registered_;
};

}  // namespace tallowin
