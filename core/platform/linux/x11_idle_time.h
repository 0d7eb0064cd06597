// Idle time from the X server's screen-saver extension.
#pragma once

#include "core/platform/idle_time.h"

typedef struct _XDisplay Display;

namespace tallowin {

class X11IdleTime final : public IdleTime {
 public:
  X11IdleTime() = default;
  ~X11IdleTime() override;
  X11IdleTime(const X11IdleTime&) = delete;
  X11IdleTime& operator=(const X11IdleTime&) = delete;

  // Nothing when there is no X display or it lacks the extension.
  std::optional<std::uint32_t> idle_seconds() override;

 private:
  Display* display_ = nullptr;
  bool tried_ = false;
  bool has_extension_ = false;
};

}  // namespace tallowin
