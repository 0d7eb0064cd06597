/*
 * Reduces the build's backend text to a bare origin, then writes the policy around it. The origin
 * goes into the policy unescaped, so the character checks in backend_origin are what keep spaces
 * and semicolons from adding directives.
 */
#include "core/shell/page_policy.h"

#include <nlohmann/json.hpp>

#include "core/config.h"

namespace tallowin {
namespace {

// Capitals are not accepted, so the text must go through lower() first.
bool is_host_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<std::string> backend_origin(std::string_view backend_json) {
  // With exceptions turned off, malformed text gives a discarded value, which fails the object
  // test below.
  const nlohmann::json parsed = nlohmann::json::parse(backend_json, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  auto url = parsed.find("url");
  if (url == parsed.end() || !url->is_string()) return std::nullopt;
  const std::string address = lower(url->get<std::string>());

  std::string_view rest(address);
  std::string_view scheme;
  for (std::string_view candidate : {"https://", "http://"}) {
    if (rest.starts_with(candidate)) scheme = candidate;
  }
  if (scheme.empty()) return std::nullopt;
  rest.remove_prefix(scheme.size());
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::string_view after = rest.substr(authority.size());
  if (!after.empty() && after != "/") return std::nullopt;

  // Without a colon the host is the whole authority. "user@host" fails on the "@", and
  // "user:pw@host" fails because "pw@host" is not a port number.
  const std::size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty() || host.front() == '.' || host.front() == '-') return std::nullopt;
  for (char c : host)
    if (!is_host_char(c)) return std::nullopt;
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5) return std::nullopt;
    for (char c : port)
      if (c < '0' || c > '9') return std::nullopt;
  }
  return std::string(scheme) + std::string(authority);
}

std::string content_security_policy(const std::optional<std::string>& backend) {
  const std::string commands = std::string(config::kCommandScheme) + "://localhost";
  std::string images = "'self' data: blob:";
  std::string connections = "'self' " + commands;
  if (backend) {
    // The realtime connection is the same host over WebSocket.
    const bool secure = backend->starts_with("https://");
    const std::string socket = (secure ? "wss://" : "ws://") + backend->substr(backend->find("://") + 3);
    // The trailing slash makes the policy match everything below this path, not just that one
    // address.
    images += " " + *backend + "/storage/v1/";
    connections += " " + *backend + " " + socket;
  }
  return "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; img-src " + images +
         "; connect-src " + connections +
         "; worker-src 'self'; object-src 'none'; frame-src 'none'; frame-ancestors 'none'; base-uri 'none'; "
         "form-action 'none'";
}

}  // namespace tallowin
