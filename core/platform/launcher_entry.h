// The unread count on the program's launcher or taskbar entry, for docks
// that show one. Failures are not reported: the tray carries the same count.
#pragma once

#include <cstdint>

namespace tallowin {

class LauncherEntry {
 public:
  virtual ~LauncherEntry() = default;
  // A count of 0 hides the number. Main thread only.
  virtual void set_count(std::uint32_t count) = 0;
};

}  // namespace tallowin
