// The program's own command-line arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tallowin {

struct LaunchArguments {
  bool autostart = false;       // "--autostart": started by the login session
  bool restart_hidden = false;  // "--restart-hidden": start without showing the window
  // "--restart-after=<pid>": the first such argument with a valid number.
  std::optional<std::uint32_t> restart_after;
  // "--automation": lets a WebDriver session drive the window.
  bool automation = false;
};

// Whether "--automation" is taken. Only test builds take it: a program users
// run never hands its window to a WebDriver session.
enum class AutomationFlag { ignored, taken };

// Reads the arguments after the executable path; anything else is ignored.
LaunchArguments parse_launch_arguments(std::span<const std::string> args,
                                       AutomationFlag automation = AutomationFlag::ignored);

// A decimal unsigned 32-bit number with an optional leading "+"; nothing else.
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace tallowin
