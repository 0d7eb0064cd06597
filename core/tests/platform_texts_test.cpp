// The texts of this platform's table speak of Linux, not of Windows.
#include <gtest/gtest.h>

#include "core/platform/texts.h"

namespace tallowin {
namespace {

TEST(PlatformTexts, NameNothingOfWindows) {
  for (std::string_view text : {kPlatformTexts.shortcut_needs_modifier, kPlatformTexts.network_filter_warning,
                                kPlatformTexts.network_filter_found}) {
    for (std::string_view word : {"Windows", "PowerShell", "netsh", "%LOCALAPPDATA%", "Winsock", ".dll"})
      EXPECT_EQ(text.find(word), std::string_view::npos) << word << " in: " << text;
  }
  EXPECT_EQ(kPlatformTexts.shortcut_needs_modifier, "Include Ctrl, Alt or the Super key in the shortcut.");
}

}  // namespace
}  // namespace tallowin
