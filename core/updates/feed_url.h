// Which addresses the updater may fetch: HTTPS only. Plain HTTP is accepted
// only when the build allows a loopback feed for tests, and then only to a
// loopback host.
#pragma once

#include <string_view>

#include "core/result.h"

namespace tallowin {

inline constexpr std::string_view kFeedSuffix = "/releases/latest/download/latest.json";

// Whether `url` is a feed address this program may be built with.
bool is_feed_url(std::string_view url);

// Fails with a sentence for the user when `url` may not be fetched.
Status check_fetch_url(std::string_view url, bool allow_loopback_http);

}  // namespace tallowin
