// Fast paths for JSON text that a Vault stores and hands out as it is: row
// cells are kept as compact JSON object texts, checked on the way out of the
// file and written with their keys in ascending byte order on the way in.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallowin::vault {

// The deepest nesting a stored JSON text may have: the outermost value is
// level 0, and every array or object adds one.
inline constexpr int kMaxJsonNesting = 512;

// Whether `text` is exactly one well-formed JSON object (valid UTF-8, white
// space allowed around tokens) nested no deeper than kMaxJsonNesting.
bool is_json_object_text(std::string_view text);

// The same check, telling apart an object whose strings hold bytes that are
// not UTF-8 or the escape of a lone surrogate: the page reads those as
// U+FFFD, and repair_json_text makes them so.
enum class JsonObjectText { kValid, kRepairable, kInvalid };
JsonObjectText check_json_object_text(std::string_view text);

// `text` with every broken UTF-8 sequence replaced by U+FFFD and every
// "\uXXXX" of a lone surrogate by "\ufffd", as a decoder and JSON.parse of
// the page read them. Well-formed JSON stays well-formed.
std::string repair_json_text(std::string_view text);

// Whether `value` is nested no deeper than kMaxJsonNesting, the same rule
// is_json_object_text applies on the way back. Looks no deeper than that.
bool within_json_nesting(const nlohmann::ordered_json& value);
bool within_json_nesting(const nlohmann::json& value);

// Appends `text` as a JSON string literal, escaped as compact JSON writes it.
void append_json_string(std::string& out, std::string_view text);

// Appends `value` as compact JSON with every object's keys in ascending byte order.
void append_canonical_json(std::string& out, const nlohmann::ordered_json& value);
void append_canonical_json(std::string& out, const nlohmann::json& value);

}  // namespace tallowin::vault
