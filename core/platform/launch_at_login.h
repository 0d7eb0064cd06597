// Starting the program when the user signs in, with "--autostart".
#pragma once

#include <optional>
#include <string>

namespace tallowin {

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  // Each returns the facility's error text on failure.
  virtual std::optional<std::string> enable() = 0;
  virtual std::optional<std::string> disable() = 0;
};

}  // namespace tallowin
