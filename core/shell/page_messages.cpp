/*
 * Recognises the app's own addresses and builds the scripts that call the page's hooks; each
 * script does nothing where the bridge object is absent.
 */
#include "core/shell/page_messages.h"

#include "core/base64.h"
#include "core/config.h"

namespace tallowin {

bool is_app_page(const char* uri) {
  // The added slash keeps out a longer host name that merely begins with the app's origin.
  return uri && std::string_view(uri).starts_with(std::string(config::kAppOrigin) + "/");
}

std::string event_script(std::string_view bridge_key, std::string_view event, const Json& payload) {
  return "window.__TALLOWIN__&&window.__TALLOWIN__.__emit(\"" + std::string(bridge_key) + "\"," + Json(event).dump() +
         "," + payload.dump(-1, ' ', true, Json::error_handler_t::replace) + ")";
}

std::string channel_script(std::string_view bridge_key, std::string_view channel, const Bytes& message) {
  return "window.__TALLOWIN__&&window.__TALLOWIN__.__channel(\"" + std::string(bridge_key) + "\"," +
         Json(channel).dump() + ",\"" + encode_base64(message) + "\")";
}

}  // namespace tallowin
