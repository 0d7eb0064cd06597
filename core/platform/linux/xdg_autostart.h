// Launch at login as an XDG autostart entry, ~/.config/autostart/tallowin.desktop,
// named "Tallowin" and running this program with exactly "--autostart".
#pragma once

#include <filesystem>
#include <string>

#include "core/platform/launch_at_login.h"
#include "core/result.h"

namespace tallowin {

class XdgAutostart final : public LaunchAtLogin {
 public:
  std::optional<std::string> enable() override;
  std::optional<std::string> disable() override;

  static Result<std::filesystem::path> entry_path();
};

}  // namespace tallowin
