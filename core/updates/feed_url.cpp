/*
 * Decides by scheme, host and ending which addresses the updater accepts. host_of relies on "://"
 * being present, so both checks test the scheme before they call it.
 */
#include "core/updates/feed_url.h"

#include <string>

namespace tallowin {
namespace {

// The host of an "http://" or "https://" address, without user and port.
std::string_view host_of(std::string_view url) {
  url.remove_prefix(url.find("://") + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  // An IPv6 host keeps its brackets, since its colons would otherwise read as the start of a port.
  // Without a closing bracket, npos + 1 wraps to 0 and the host is empty.
  if (url.starts_with('[')) return url.substr(0, url.find(']') + 1);
  return url.substr(0, url.find(':'));
}

}  // namespace

bool is_feed_url(std::string_view url) {
  return url.starts_with("https://") && url.size() > 8 + kFeedSuffix.size() && url.ends_with(kFeedSuffix) &&
         !host_of(url).empty();
}

Status check_fetch_url(std::string_view url, bool allow_loopback_http) {
  if (url.starts_with("https://") && !host_of(url).empty()) return {};
  if (allow_loopback_http && url.starts_with("http://")) {
    const auto host = host_of(url);
    if (host == "127.0.0.1" || host == "[::1]" || host == "localhost") return {};
  }
  return Failure{"Tallowin downloads updates only over HTTPS."};
}

}  // namespace tallowin
