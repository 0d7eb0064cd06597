/*
 * Walks JSON text once with a single cursor and appends each value's canonical form to the output
 * as it goes. write_value picks a writer by the first byte; arrays and objects call back into it
 * for their contents with the depth raised by one. Strings go through read_string, which hands
 * plain text over as a view and decodes only when an escape turns up. Open objects share one stack
 * of members and two reusable buffers, so a nested object takes its own members off again before
 * its parent goes on. A false travels straight up and can leave the output partly written.
 */
#include "vault/json_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include <simdjson.h>
#include <nlohmann/detail/conversions/to_chars.hpp>

#include "vault/json_text.h"

namespace tallowin::vault {
namespace {

// Bytes that end a run of plain string characters: controls, quote and
// backslash. Longer UTF-8 sequences are plain: the whole text was checked.
constexpr auto kStops = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 256; ++c) stops[c] = c < 0x20 || c == '"' || c == '\\';
  return stops;
}();

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// For example U+00E9 takes two bytes: 0xC0 | 3 is 0xC3 and 0x80 | 0x29 is 0xA9. Surrogates are not
// rejected here, so read_string has to do that before it calls.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

bool is_valid_utf8(std::string_view text) { return simdjson::validate_utf8(text.data(), text.size()); }

void JsonReader::skip_space() {
  while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
}

bool JsonReader::take(char c) {
  skip_space();
  // After a mismatch only white space has been passed, so another character can still be tried:
  // object() tries '}' first and then goes on to a key.
  if (p_ >= end_ || *p_ != c) return false;
  ++p_;
  return true;
}

bool JsonReader::at_end() {
  skip_space();
  return p_ == end_;
}

bool JsonReader::take_null() {
  skip_space();
  if (end_ - p_ < 4 || std::string_view(p_, 4) != "null") return false;
  p_ += 4;
  return true;
}

bool JsonReader::string(std::string& out) {
  skip_space();
  if (p_ >= end_ || *p_ != '"') return false;
  std::string_view plain;
  bool escaped;
  if (!read_string(plain, out, escaped)) return false;
  if (!escaped) out.assign(plain);
  return true;
}

bool JsonReader::canonical(std::string& out, int max_depth) { return write_value(out, 0, max_depth); }

bool JsonReader::literal(std::string& out, std::string_view word) {
  if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
  p_ += word.size();
  out += word;
  return true;
}

bool JsonReader::hex4(unsigned& code) {
  if (end_ - p_ < 4) return false;
  code = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(p_[i]);
    if (digit < 0) return false;
    code = code << 4 | static_cast<unsigned>(digit);
  }
  p_ += 4;
  return true;
}

// The string at p_ (its opening quote). Without escapes, `plain` is the text
// between the quotes and `escaped` is false; with them, `decoded` gets the
// decoded text.
bool JsonReader::read_string(std::string_view& plain, std::string& decoded, bool& escaped) {
  // start marks the first byte not yet copied to `decoded`. It moves on past each escape, so plain
  // runs are copied whole.
  const char* start = ++p_;
  escaped = false;
  for (;;) {
    while (p_ < end_ && !kStops[static_cast<unsigned char>(*p_)]) ++p_;
    if (p_ >= end_) return false;
    if (*p_ == '"') {
      if (escaped)
        decoded.append(start, p_);
      else
        plain = std::string_view(start, static_cast<std::size_t>(p_ - start));
      ++p_;
      return true;
    }
    if (*p_ != '\\') return false;  // a control character
    if (!escaped) {
      escaped = true;
      // Cleared at the first escape, since the caller's buffer may hold an earlier string.
      decoded.clear();
    }
    decoded.append(start, p_);
    if (++p_ >= end_) return false;
    switch (*p_++) {
      case '"':
        decoded += '"';
        break;
      case '\\':
        decoded += '\\';
        break;
      case '/':
        decoded += '/';
        break;
      case 'b':
        decoded += '\b';
        break;
      case 'f':
        decoded += '\f';
        break;
      case 'n':
        decoded += '\n';
        break;
      case 'r':
        decoded += '\r';
        break;
      case 't':
        decoded += '\t';
        break;
      case 'u': {
        unsigned code;
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a low surrogate first
        if (code >= 0xD800 && code <= 0xDBFF) {
          unsigned low;
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(decoded, code);
        break;
      }
      default:
        return false;
    }
    start = p_;
  }
}

bool JsonReader::write_string(std::string& out) {
  std::string_view plain;
  bool escaped;
  if (!read_string(plain, scratch_, escaped)) return false;
  if (escaped) {
    append_json_string(out, scratch_);
  } else {
    out += '"';
    out += plain;
    out += '"';
  }
  return true;
}

// Integers are written back as 64-bit integers and the rest as doubles, the
// way nlohmann::json reads and writes them.
bool JsonReader::write_number(std::string& out) {
  const char* start = p_;
  const auto digits = [this] {
    const char* first = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ > first;
  };
  if (p_ < end_ && *p_ == '-') ++p_;
  // No digit is taken after a leading zero: 01 is read as 0, and the 1 left over is no comma,
  // closing bracket or end of text.
  if (p_ < end_ && *p_ == '0') {
    ++p_;
  } else if (!digits()) {
    return false;
  }
  bool integer = true;
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (!digits()) return false;
    integer = false;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!digits()) return false;
    integer = false;
  }
  char buffer[64];
  if (integer) {
    char* written = nullptr;
    // The sign picks the type, so 18446744073709551615 still fits the unsigned one, while
    // -9223372036854775809 and 18446744073709551616 are out of range for from_chars and go on to
    // the double below.
    if (*start == '-') {
      std::int64_t value;
      if (auto [end, ec] = std::from_chars(start, p_, value); ec == std::errc() && end == p_)
        written = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
    } else {
      std::uint64_t value;
      if (auto [end, ec] = std::from_chars(start, p_, value); ec == std::errc() && end == p_)
        written = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
    }
    if (written) {
      out.append(buffer, written);
      return true;
    }
    // Beyond 64 bits, the number is read as a double.
  }
  double value;
  auto [end, ec] = std::from_chars(start, p_, value);
  if (ec != std::errc() || end != p_) return false;  // beyond the range of double
  out.append(buffer, nlohmann::detail::to_chars(buffer, buffer + sizeof(buffer), value));
  return true;
}

bool JsonReader::write_array(std::string& out, int depth, int max_depth) {
  ++p_;
  out += '[';
  skip_space();
  if (p_ < end_ && *p_ == ']') {
    ++p_;
    out += ']';
    return true;
  }
  for (;;) {
    if (!write_value(out, depth + 1, max_depth)) return false;
    skip_space();
    if (p_ >= end_) return false;
    if (*p_ == ']') {
      ++p_;
      out += ']';
      return true;
    }
    if (*p_ != ',') return false;
    ++p_;
    out += ',';
  }
}

// Members are written in the order they come, and put in key order at the
// end when they came in another.
bool JsonReader::write_object(std::string& out, int depth, int max_depth) {
  ++p_;
  const std::size_t opened = out.size();
  out += '{';
  // This object's entries in members_ start at base; those below belong to the objects around it.
  const std::size_t base = members_.size();
  skip_space();
  if (p_ < end_ && *p_ == '}') {
    ++p_;
    out += '}';
    return true;
  }
  for (;;) {
    skip_space();
    if (p_ >= end_ || *p_ != '"') return false;
    // Entries are added after their value is written, so one above base means an earlier member.
    // The comma goes in before `begin` is taken and so stays out of the member's range.
    if (members_.size() > base) out += ',';
    Member member{{}, out.size(), 0};
    std::string_view plain;
    bool escaped;
    if (!read_string(plain, scratch_, escaped)) return false;
    if (escaped) {
      // Kept in a list node of its own, because strings inside the value may overwrite scratch_
      // while the key is still needed for sorting.
      member.key = decoded_keys_.emplace_front(scratch_);
      append_json_string(out, member.key);
    } else {
      member.key = plain;
      out += '"';
      out += plain;
      out += '"';
    }
    skip_space();
    if (p_ >= end_ || *p_ != ':') return false;
    ++p_;
    out += ':';
    if (!write_value(out, depth + 1, max_depth)) return false;
    member.end = out.size();
    members_.push_back(member);
    skip_space();
    if (p_ >= end_) return false;
    if (*p_ == '}') {
      ++p_;
      break;
    }
    if (*p_ != ',') return false;
    ++p_;
  }
  // Taken only after the loop, as adding members can move the vector's storage.
  const auto first = members_.begin() + static_cast<std::ptrdiff_t>(base);
  const auto by_key = [](const Member& a, const Member& b) { return a.key < b.key; };
  if (!std::is_sorted(first, members_.end(), by_key)) {
    std::sort(first, members_.end(), by_key);
    // Offsets point into `out`, while reordered_ lacks everything up to and including the brace,
    // hence the shift by opened + 1. With {"b":1,"a":2} at the start of `out`, b lies at 1 to 6
    // and a at 7 to 12; a is copied from 6 to 11 of reordered_, then a comma, then b from 0 to 5.
    reordered_.assign(out, opened + 1);
    out.resize(opened + 1);
    for (auto m = first; m != members_.end(); ++m) {
      if (m != first) out += ',';
      out.append(reordered_, m->begin - opened - 1, m->end - m->begin);
    }
  }
  // A repeated key is left to a full parser, which keeps the last value.
  const bool repeated = std::adjacent_find(first, members_.end(), [](const Member& a, const Member& b) {
                          return a.key == b.key;
                        }) != members_.end();
  members_.resize(base);
  out += '}';
  return !repeated;
}

bool JsonReader::write_value(std::string& out, int depth, int max_depth) {
  // The limit counts scalars too: with max_depth 1, [1] passes with its 1 at depth 1, while [[1]]
  // fails.
  if (depth > max_depth) return false;
  skip_space();
  if (p_ >= end_) return false;
  switch (*p_) {
    case '{':
      return write_object(out, depth, max_depth);
    case '[':
      return write_array(out, depth, max_depth);
    case '"':
      return write_string(out);
    case 't':
      return literal(out, "true");
    case 'f':
      return literal(out, "false");
    case 'n':
      return literal(out, "null");
    default:
      return write_number(out);
  }
}

bool append_canonical_text(std::string& out, std::string_view text, int max_depth) {
  // The reader takes bytes from 0x80 up as plain without a look, so this check has to come first.
  if (!is_valid_utf8(text)) return false;
  JsonReader reader(text);
  return reader.canonical(out, max_depth) && reader.at_end();
}

}  // namespace tallowin::vault
