/*
 * Reads and writes the small JSON settings files and converts the startup record to and from the
 * page's form. The read functions fetch a file's text and hand it to a parser that does no file
 * access and replaces unusable input with defaults. Writing is in two steps: a text function
 * produces the contents, and write_settings_file stores them under a given name.
 */
#include "core/settings/settings_files.h"

#include <fstream>
#include <sstream>

#include "core/platform/app_folders.h"
#include "core/storage/whole_file.h"

namespace tallowin {
namespace {

using Ordered = nlohmann::ordered_json;

// An empty file gives an empty string rather than nothing; that is not valid JSON, so the parsers
// still end at the defaults.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> read_setting(std::string_view name) {
  auto folder = settings_folder();
  if (!folder) return std::nullopt;
  return read_file(*folder / name);
}

}  // namespace

std::optional<std::filesystem::path> settings_folder() {
  auto folders = app_folders();
  if (!folders) return std::nullopt;
  return folders->config();
}

StartupSettings parse_startup_settings(const std::optional<std::string>& text) {
  if (!text) return {};
  // The last argument turns exceptions off, so damaged text comes back as a discarded value,
  // tested on the next line.
  const Json json = Json::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return {};
  StartupSettings settings;
  for (auto [key, field] : {std::pair{"launchAtLogin", &settings.launch_at_login},
                            std::pair{"startMinimized", &settings.start_minimized}}) {
    auto it = json.find(key);
    if (it == json.end()) continue;
    // One member of the wrong type rejects the whole file: false for launchAtLogin beside "no" for
    // startMinimized gives true for both. A missing member only keeps its own default.
    if (!it->is_boolean()) return {};
    *field = it->get<bool>();
  }
  return settings;
}

// Checks only that the member is a string. It may be empty or no valid accelerator, so a caller
// that needs one must still parse it.
std::string parse_saved_shortcut(const std::optional<std::string>& text) {
  if (!text) return std::string(kDefaultShortcut);
  const Json json = Json::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::string(kDefaultShortcut);
  auto it = json.find("shortcut");
  if (it == json.end() || !it->is_string()) return std::string(kDefaultShortcut);
  return it->get<std::string>();
}

std::string startup_settings_text(const StartupSettings& settings) {
  return Ordered{{"launchAtLogin", settings.launch_at_login}, {"startMinimized", settings.start_minimized}}.dump(2);
}

// The shortcut must be valid UTF-8, because dump throws on anything else.
std::string saved_shortcut_text(std::string_view shortcut) { return Ordered{{"shortcut", shortcut}}.dump(2); }

Json to_json(const StartupSettings& settings) {
  return Json{{"launchAtLogin", settings.launch_at_login}, {"startMinimized", settings.start_minimized}};
}

// Unlike the file parser, judges each member by itself: a wrong type leaves that one true and
// keeps the other's value.
StartupSettings startup_settings_from_json(const Json& json) {
  StartupSettings settings;
  if (auto it = json.find("launchAtLogin"); it != json.end() && it->is_boolean()) settings.launch_at_login = *it;
  if (auto it = json.find("startMinimized"); it != json.end() && it->is_boolean()) settings.start_minimized = *it;
  return settings;
}

StartupSettings read_startup_settings() { return parse_startup_settings(read_setting("startup.json")); }

std::string read_saved_shortcut() { return parse_saved_shortcut(read_setting("shortcut.json")); }

Status write_settings_file(std::string_view name, const std::string& text) {
  auto folder = settings_folder();
  if (!folder) return Failure{"Could not find the settings folder."};
  std::error_code ec;
  // Creates missing parent folders as well; a folder that already exists is no error.
  std::filesystem::create_directories(*folder, ec);
  if (ec) return Failure{ec.message()};
  return replace_whole_file(*folder / name, text);
}

}  // namespace tallowin
