// What a command call carries in and what it gives back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"
#include "core/types.h"

namespace tallowin {

// A raw request body and its headers (names in lower case).
struct RawBody {
  Bytes body;
  std::map<std::string, std::string> headers;
};

// A call's JSON arguments as the page sent them, not read yet: the
// dispatcher reads them (see CommandEntry::text_handler).
struct JsonBody {
  std::string text;
};

// The input of one call: a JSON argument object, its text, or a raw body.
using CallInput = std::variant<Json, RawBody, JsonBody>;

// A command either succeeds with a JSON value or raw bytes, or fails with one
// sentence for the user, passed to the page exactly as written.
class Outcome {
 public:
  static Outcome Ok(Json value = nullptr) { return Outcome(std::move(value)); }
  static Outcome Raw(Bytes bytes) { return Outcome(std::move(bytes)); }
  static Outcome Fail(std::string message) { return Outcome(Failure{std::move(message)}); }
  // Null on success, else the step's own failure text.
  static Outcome From(const Status& status) { return status ? Ok() : Fail(status.error()); }
  // A JSON result already written as compact text, for large results that
  // are cheaper to write directly than to build as values.
  static Outcome JsonText(std::string text) { return Outcome(Text{std::move(text)}); }

  bool ok() const { return !std::holds_alternative<Failure>(value_); }
  bool is_raw() const { return std::holds_alternative<Bytes>(value_); }

  // Each accessor requires the matching kind.
  const Json& json() const { return std::get<Json>(value_); }
  // The JSON result as compact text, whichever way it was given; from an
  // outcome about to go, the text or bytes are taken rather than copied.
  std::string json_text() const& {
    if (const auto* text = std::get_if<Text>(&value_)) return text->json;
    return json().dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  std::string json_text() && {
    if (auto* text = std::get_if<Text>(&value_)) return std::move(text->json);
    return json().dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  const Bytes& bytes() const& { return std::get<Bytes>(value_); }
  Bytes bytes() && { return std::get<Bytes>(std::move(value_)); }
  const std::string& error() const { return std::get<Failure>(value_).message; }

 private:
  struct Failure {
    std::string message;
  };
  struct Text {
    std::string json;
  };
  explicit Outcome(Json v) : value_(std::move(v)) {}
  explicit Outcome(Text v) : value_(std::move(v)) {}
  explicit Outcome(Bytes v) : value_(std::move(v)) {}
  explicit Outcome(Failure v) : value_(std::move(v)) {}

  std::variant<Json, Bytes, Failure, Text> value_;
};

}  // namespace tallowin
