/*
 * Launches the default handler for a URL and returns GIO's error message, or a fixed text when
 * there is none.
 */
#include "core/platform/linux/gio_url_opener.h"

#include <gio/gio.h>

namespace tallowin {

std::optional<std::string> GioUrlOpener::open(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
  std::string message = error ? error->message : "The link could not be opened.";
  g_clear_error(&error);
  return message;
}

}  // namespace tallowin
