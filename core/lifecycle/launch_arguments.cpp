/*
 * Scans the arguments once, setting a field for each switch it knows, with a strict number parser
 * for the process id.
 */
#include "core/lifecycle/launch_arguments.h"

namespace tallowin {

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so value is at most 4294967295 before the next multiplication and
    // cannot overflow 64 bits; "4294967296" fails on its last digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

LaunchArguments parse_launch_arguments(std::span<const std::string> args, AutomationFlag automation) {
  static constexpr std::string_view kRestartAfter = "--restart-after=";
  LaunchArguments parsed;
  for (const std::string& arg : args) {
    if (arg == "--autostart") {
      parsed.autostart = true;
    } else if (arg == "--restart-hidden") {
      parsed.restart_hidden = true;
    } else if (arg == "--automation") {
      parsed.automation = automation == AutomationFlag::taken;
    } else if (!parsed.restart_after && arg.starts_with(kRestartAfter)) {
      // An invalid number leaves the field empty, so a later argument still gets its turn:
      // "--restart-after=x" followed by "--restart-after=42" gives 42.
      parsed.restart_after = parse_u32(std::string_view(arg).substr(kRestartAfter.size()));
    }
  }
  return parsed;
}

}  // namespace tallowin
