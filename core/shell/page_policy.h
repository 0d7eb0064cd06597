// What the page may load and reach: the Content-Security-Policy the
// interface is served with. Scripts, styles, fonts and workers come only from
// the program's own files (no inline script, no eval); connections go only to
// the program's command scheme and the team backend the interface was built
// for; images come from the program, inline data, blobs and the backend's
// storage; nothing else loads, nothing embeds the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallowin {

// The file the interface build writes beside index.html, naming the team
// backend it talks to: {"url": "https://<project>.supabase.co"}, or a null url.
inline constexpr std::string_view kBackendFile = "/backend.json";

// The origin ("scheme://host[:port]", lower case) of the backend named by the
// text of that file; nothing when it names none, or nothing usable: only
// http and https addresses with a plain host are taken.
std::optional<std::string> backend_origin(std::string_view backend_json);

// The policy for a page that talks to `backend` (an origin as above), or to
// no backend at all.
std::string content_security_policy(const std::optional<std::string>& backend);

}  // namespace tallowin
