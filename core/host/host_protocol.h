// The headless host's line protocol: one JSON request per input line, one
// compact JSON line per reply, event and channel message.
//   request  {"id":…,"cmd":"…","args":{…}}  or  {"id":…,"cmd":"…","body":"<Base64>","headers":{…}}
//   reply    {"id":…,"ok":<value>}  {"id":…,"raw":"<Base64>"}  {"id":…,"err":"…"}
//   event    {"event":"…","payload":…}
//   channel  {"channel":"…","raw":"<Base64>"}
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/bridge/outcome.h"

namespace tallowin::host {

struct Request {
  Json id;
  std::string cmd;
  CallInput input;
};

// A request, or the sentence that says why the line is not one.
std::variant<Request, std::string> parse_request(std::string_view line);

std::string format_reply(const Json& id, const Outcome& outcome);
std::string format_event(std::string_view event, const Json& payload);
std::string format_channel(std::string_view channel, const Bytes& message);

}  // namespace tallowin::host
