// System-wide keyboard shortcuts that bring the window forward.
#pragma once

#include <functional>

#include "core/settings/accelerator.h"

namespace tallowin {

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Grabs the shortcut; false when another program already holds it.
  virtual bool register_shortcut(const Accelerator& accelerator) = 0;
  virtual void unregister_all() = 0;
  virtual bool is_registered(const Accelerator& accelerator) const = 0;
};

}  // namespace tallowin
