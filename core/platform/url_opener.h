// Opens links with the user's default application.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallowin {

// Links come from other users (room pages, event locations), so only web and
// e-mail links are ever handed to the system.
bool is_openable_link(std::string_view url);

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Opens `url`, which is_openable_link accepted. Returns the system's error
  // text on failure.
  virtual std::optional<std::string> open(const std::string& url) = 0;
};

}  // namespace tallowin
