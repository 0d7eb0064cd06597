// Texts that speak of the operating system: its keys, where a filter that
// breaks the program sits and how to remove it. One table per platform,
// chosen when the program is built, so that every message says what is true
// on the computer it runs on.
#pragma once

#include <string_view>

namespace tallowin {

struct PlatformTexts {
  // set_open_shortcut's refusal of a shortcut without Ctrl, Alt or the system key.
  std::string_view shortcut_needs_modifier;
  // The warning about the network filter that makes the program close (the
  // start-up warning and the crash message).
  std::string_view network_filter_warning;
  // The crash.log line of the start-up check that found the filter.
  std::string_view network_filter_found;
};

}  // namespace tallowin

#if defined(_WIN32)
#include "core/platform/windows/texts.h"
#else
#include "core/platform/linux/texts.h"
#endif
