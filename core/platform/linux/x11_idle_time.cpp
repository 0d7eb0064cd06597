/*
 * Opens the X display at the first question and keeps that connection until destruction.
 */
#include "core/platform/linux/x11_idle_time.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace tallowin {

X11IdleTime::~X11IdleTime() {
  if (display_) XCloseDisplay(display_);
}

std::optional<std::uint32_t> X11IdleTime::idle_seconds() {
  if (!tried_) {
    // Set before the attempt, so a failed one is remembered and later calls return nothing without
    // trying again.
    tried_ = true;
    display_ = XOpenDisplay(nullptr);
    int event_base = 0, error_base = 0;
    has_extension_ = display_ && XScreenSaverQueryExtension(display_, &event_base, &error_base);
  }
  if (!has_extension_) return std::nullopt;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (!info) return std::nullopt;
  std::optional<std::uint32_t> seconds;
  // The server counts in milliseconds; division rounds down, so 1999 gives 1.
  if (XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info))
    seconds = static_cast<std::uint32_t>(info->idle / 1000);
  XFree(info);
  return seconds;
}

}  // namespace tallowin
