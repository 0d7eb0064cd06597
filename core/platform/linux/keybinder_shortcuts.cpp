/*
 * Binds shortcuts through libkeybinder and keeps its own list of those that succeeded, which later
 * serves both lookup and release.
 */
#include "core/platform/linux/keybinder_shortcuts.h"

#include <keybinder.h>

#include <algorithm>

namespace tallowin {

KeybinderShortcuts::KeybinderShortcuts(std::function<void()> on_press) : on_press_(std::move(on_press)) {
  keybinder_init();
}

void KeybinderShortcuts::pressed(const char*, void* self) { static_cast<KeybinderShortcuts*>(self)->on_press_(); }

bool KeybinderShortcuts::register_shortcut(const Accelerator& accelerator) {
  // Passes this as the callback's data, so the object must stay alive while the shortcut is bound.
  if (!keybinder_bind(accelerator.grab_text().c_str(), &KeybinderShortcuts::pressed, this)) return false;
  registered_.push_back(accelerator);
  return true;
}

void KeybinderShortcuts::unregister_all() {
  for (const Accelerator& accelerator : registered_)
    keybinder_unbind(accelerator.grab_text().c_str(), &KeybinderShortcuts::pressed);
  registered_.clear();
}

// Answers from the list alone, so a shortcut held by another program counts as not registered.
bool KeybinderShortcuts::is_registered(const Accelerator& accelerator) const {
  return std::find(registered_.begin(), registered_.end(), accelerator) != registered_.end();
}

}  // namespace tallowin
