// What the core says to the page, as scripts it evaluates there: events and
// channel messages addressed to the hooks of the bridge key (bridge_script.h);
// and which addresses are the page's own.
#pragma once

#include <string>
#include <string_view>

#include "core/types.h"

namespace tallowin {

// Whether `uri` is one of the app's own pages (its origin, then a path).
bool is_app_page(const char* uri);

// The scripts that hand an event or a channel message to the page's hooks.
std::string event_script(std::string_view bridge_key, std::string_view event, const Json& payload);
std::string channel_script(std::string_view bridge_key, std::string_view channel, const Bytes& message);

}  // namespace tallowin
