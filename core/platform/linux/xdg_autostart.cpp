/*
 * Turns starting at login on and off by writing or removing one desktop entry in the user's
 * autostart folder. enable and disable share only the path from entry_path, and both return
 * nothing on success or a message on failure.
 */
#include "core/platform/linux/xdg_autostart.h"

#include <fstream>

#include "core/config.h"
#include "core/lifecycle/own_executable.h"
#include "core/platform/app_folders.h"
#include "core/platform/linux/desktop_entry_text.h"
#include "core/storage/whole_file.h"

namespace tallowin {

Result<std::filesystem::path> XdgAutostart::entry_path() {
  auto folders = app_folders();
  if (!folders) return Failure{folders.error()};
  return folders->autostart() / "tallowin.desktop";
}

std::optional<std::string> XdgAutostart::enable() {
  const auto& exe = own_executable();
  if (exe.empty()) return "Tallowin could not find its own program file.";
  std::error_code ec;
  const auto found = entry_path();
  if (!found) return found.error();
  const std::filesystem::path& path = *found;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return ec.message();
  // The entry is built anew each time, so calling enable again after the program has moved puts
  // the current path in Exec.
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + std::string(config::kProductName) +
                            "\nExec=" + desktop_exec_argument(exe.string()) +
                            " --autostart\nIcon=" + std::string(config::kIdentifier) +
                            "\nX-GNOME-Autostart-enabled=true\n";
  if (auto written = replace_whole_file(path, entry); !written.ok()) return written.error();
  return std::nullopt;
}

std::optional<std::string> XdgAutostart::disable() {
  const auto path = entry_path();
  if (!path) return path.error();
  std::error_code ec;
  // Removing a file that does not exist is no error, so disabling twice succeeds.
  std::filesystem::remove(*path, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

}  // namespace tallowin
