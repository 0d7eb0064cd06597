// The two settings files in the roaming data folder
// ($XDG_CONFIG_HOME/com.brackwen.tallowin): "startup.json" and
// "shortcut.json". Reading never fails: a missing or damaged file gives the
// defaults. Both are written with two-space indentation, one member per line
// and no line feed at the end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/bridge/outcome.h"
#include "core/result.h"

namespace tallowin {

struct StartupSettings {
  bool launch_at_login = true;
  bool start_minimized = true;
};

inline constexpr std::string_view kDefaultShortcut = "Ctrl+Alt+S";

// The settings folder, or nothing when the platform cannot name it.
std::optional<std::filesystem::path> settings_folder();

// Reading: from the file's text, or nothing when there is no file.
StartupSettings parse_startup_settings(const std::optional<std::string>& text);
std::string parse_saved_shortcut(const std::optional<std::string>& text);

// Writing: the file's exact text.
std::string startup_settings_text(const StartupSettings& settings);
std::string saved_shortcut_text(std::string_view shortcut);

// The page's form of the record, and back (missing keys count as true).
Json to_json(const StartupSettings& settings);
StartupSettings startup_settings_from_json(const Json& json);

// The files themselves.
StartupSettings read_startup_settings();
std::string read_saved_shortcut();
Status write_settings_file(std::string_view name, const std::string& text);

}  // namespace tallowin
