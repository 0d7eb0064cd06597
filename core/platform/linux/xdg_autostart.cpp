#include "platform/linux/xdg_autostart.h"

#include <cstdlib>
#include <fstream>

#include "config.h"

namespace tallowin {

std::string desktop_exec_argument(const std::string& argument) {
  // First as a quoted command-line argument: ", `, $ and \ take a backslash
  // and % is doubled. Then the file format escapes every backslash once more.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::filesystem::path XdgAutostart::entry_path() {
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    config = xdg;
  else
    config = std::filesystem::path(std::getenv("HOME") ? std::getenv("HOME") : "/") / ".config";
  return config / "autostart" / "tallowin.desktop";
}

std::optional<std::string> XdgAutostart::enable() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ec.message();
  const auto path = entry_path();
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return ec.message();
  std::ofstream out(path, std::ios::trunc);
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Name=" << config::kProductName << "\n"
      << "Exec=" << desktop_exec_argument(exe.string()) << " --autostart\n"
      << "Icon=" << config::kIdentifier << "\n"
      << "X-GNOME-Autostart-enabled=true\n";
  out.flush();
  if (!out) return "Could not write " + path.string() + ".";
  return std::nullopt;
}

std::optional<std::string> XdgAutostart::disable() {
  std::error_code ec;
  std::filesystem::remove(entry_path(), ec);
  if (ec) return ec.message();
  return std::nullopt;
}

}  // namespace tallowin
