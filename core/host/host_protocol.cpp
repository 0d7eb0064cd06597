/*
 * Translates between text lines and the host's requests, replies, events and channel messages.
 * Parsing stops at the first failed check and returns its sentence, so a Request has a text
 * command name and one of two inputs: decoded bytes with their headers, or JSON text. Output is
 * built as ordered JSON and dumped, except that a successful JSON reply is put together as text.
 */
#include "core/host/host_protocol.h"

#include "core/base64.h"
#include "core/bridge/call_json.h"

namespace tallowin::host {
namespace {

using Line = nlohmann::ordered_json;  // keys in the order the protocol shows them

// The indent of -1 keeps the value on one line, and invalid UTF-8 is replaced where dump would
// otherwise throw.
std::string line_of(const Line& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::variant<Request, std::string> parse_request(std::string_view line) {
  // Comes before the parse, so a line nested too deeply is turned away without building its value.
  if (!call_nesting_allowed(line)) return "The request is nested too deeply.";
  // With exceptions turned off, malformed text gives a discarded value, which the next line tests
  // for.
  Json request = Json::parse(line, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return "The request is not a JSON object.";
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return "The request has no command name.";
  Json id = request.value("id", Json(nullptr));

  // A request with a body is a raw one; its "args", if present, are not read.
  if (auto body = request.find("body"); body != request.end()) {
    if (!body->is_string()) return "The request body must be Base64 text.";
    auto bytes = decode_base64_strict(body->get<std::string>());
    if (!bytes) return "The request body must be Base64 text.";
    RawBody raw{std::move(*bytes), {}};
    if (auto headers = request.find("headers"); headers != request.end()) {
      if (!headers->is_object()) return "The request headers must be an object.";
      for (const auto& [name, value] : headers->items()) {
        if (!value.is_string()) return "The request headers must be text.";
        // Names are stored in lower case, so "X-Id" and "x-id" share one key and the one visited
        // later wins.
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        raw.headers[lower] = value.get<std::string>();
      }
    }
    return Request{std::move(id), cmd->get<std::string>(), std::move(raw)};
  }
  // The arguments go on as text, as the page sends them.
  return Request{std::move(id), cmd->get<std::string>(), JsonBody{request.value("args", Json::object()).dump()}};
}

std::string format_reply(const Json& id, const Outcome& outcome) {
  // The outcome's text is inserted as it is, without parsing it again: id 7 with the text [1,2]
  // gives {"id":7,"ok":[1,2]}.
  if (outcome.ok() && !outcome.is_raw()) return "{\"id\":" + line_of(Line(id)) + ",\"ok\":" + outcome.json_text() + "}";
  Line reply = {{"id", Line(id)}};
  if (!outcome.ok())
    reply["err"] = outcome.error();
  else
    reply["raw"] = encode_base64(outcome.bytes());
  return line_of(reply);
}

std::string format_event(std::string_view event, const Json& payload) {
  return line_of(Line{{"event", event}, {"payload", Line(payload)}});
}

std::string format_channel(std::string_view channel, const Bytes& message) {
  return line_of(Line{{"channel", channel}, {"raw", encode_base64(message)}});
}

}  // namespace tallowin::host
