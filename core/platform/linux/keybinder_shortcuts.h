// Global shortcuts as X11 key grabs through libkeybinder. A press of any of
// them calls `on_press` on the main thread.
#pragma once

#include <functional>
#include <vector>

#include "core/platform/global_shortcuts.h"

namespace tallowin {

class KeybinderShortcuts final : public GlobalShortcuts {
 public:
  explicit KeybinderShortcuts(std::function<void()> on_press);
  bool register_shortcut(const Accelerator& accelerator) override;
  void unregister_all() override;
  bool is_registered(const Accelerator& accelerator) const override;

 private:
  static void pressed(const char* keystring, void* self);
  std::function<void()> on_press_;
  std::vector<Accelerator> registered_;
};

}  // namespace tallowin
