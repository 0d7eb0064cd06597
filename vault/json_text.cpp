/*
 * Checks, repairs and writes JSON text. Checker runs over the grammar by recursive descent without
 * building values; it fails on text that is not one object or is nested too deep, and only sets a
 * flag for strings with broken UTF-8 or lone surrogates. repair_json_text replaces just those,
 * judging by the same two helpers, utf8_sequence_at and escaped_unit, so checking and repairing
 * must stay in agreement. For parsed values, append_value writes the canonical form, sorting keys
 * on the way, and within_nesting applies the same depth limit as Checker.
 */
#include "vault/json_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace tallowin::vault {
namespace {

// The bytes of the UTF-8 sequence that starts `text` (not empty), and
// whether it is whole. A broken one reaches as far as its bytes were right,
// at least one byte: what a decoder of the page turns into one U+FFFD.
std::pair<std::size_t, bool> utf8_sequence_at(std::string_view text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return {1, true};
  std::size_t extra;
  // Narrower limits for the second byte keep out overlong forms, surrogates and values above
  // U+10FFFF. ED A0 80 stops at A0, which is above 0x9F, and gives one broken byte; E2 82 41 gives
  // two, and the 41 is then read as itself.
  unsigned char low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF)
    extra = 1;
  else if (b0 == 0xE0)
    extra = 2, low = 0xA0;
  else if (b0 == 0xED)
    extra = 2, high = 0x9F;
  else if (b0 >= 0xE1 && b0 <= 0xEF)
    extra = 2;
  else if (b0 == 0xF0)
    extra = 3, low = 0x90;
  else if (b0 >= 0xF1 && b0 <= 0xF3)
    extra = 3;
  else if (b0 == 0xF4)
    extra = 3, high = 0x8F;
  else
    return {1, false};
  for (std::size_t i = 1; i <= extra; ++i) {
    if (i >= text.size()) return {i, false};
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return {i, false};
  }
  return {extra + 1, true};
}

// The code unit of the escape "\uXXXX" at `at` of `text`, or -1.
int escaped_unit(std::string_view text, std::size_t at) {
  // `at` may lie past the end, which the length test covers. The -1 is no code unit, so callers
  // can go straight to their range tests.
  if (text.size() < at + 6 || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// A recursive-descent checker over the JSON grammar; it builds nothing.
class Checker {
 public:
  explicit Checker(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool object_document() {
    skip_space();
    if (!peek('{') || !value(0)) return false;
    skip_space();
    return p_ == end_;
  }
  // Whether a string held a lone surrogate escape or bytes that are not UTF-8.
  bool needs_repair() const { return repair_; }

 private:
  bool peek(char c) const { return p_ < end_ && *p_ == c; }
  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }
  bool digits() {
    const char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ > start;
  }
  // Checks the form alone: 1e999 passes although no double can hold it.
  bool number() {
    if (peek('-')) ++p_;
    if (peek('0')) {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    if (peek('.')) {
      ++p_;
      if (!digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    return true;
  }
  std::string_view rest() const { return std::string_view(p_, static_cast<std::size_t>(end_ - p_)); }
  // Bytes that end a run of plain string characters: controls, quote,
  // backslash and the start of multi-byte UTF-8.
  static constexpr auto kStops = [] {
    std::array<bool, 256> stops{};
    // Bytes from 0x80 up stop the run as well, since the checker tests UTF-8 itself, sequence by
    // sequence.
    for (int c = 0; c < 256; ++c) stops[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return stops;
  }();

  bool string() {
    ++p_;  // the opening quote
    while (p_ < end_) {
      while (p_ < end_ && !kStops[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ >= end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        const int unit = escaped_unit(rest(), 0);
        if (unit >= 0) {
          p_ += 6;
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = escaped_unit(rest(), 0);
            if (low >= 0xDC00 && low <= 0xDFFF)
              p_ += 6;
            else
              repair_ = true;
          } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            repair_ = true;
          }
          continue;
        }
        // Any other escape is one of these characters ("\u" without four hex digits is not).
        if (++p_ >= end_) return false;
        if (std::string_view("\"\\/bfnrt").find(*p_++) == std::string_view::npos) return false;
      } else if (c < 0x80) {
        ++p_;
      } else {
        const auto [length, whole] = utf8_sequence_at(rest());
        // Broken bytes don't fail the string. The length is at least 1, so the loop moves on, and
        // it stops short of the first wrong byte, so a quote after a cut-off sequence still closes
        // the string.
        repair_ |= !whole;
        p_ += length;
      }
    }
    return false;
  }
  bool value(int depth) {
    // Bounds the recursion as well as the nesting. The outermost object is depth 0 and its
    // members' values are depth 1.
    if (depth > kMaxJsonNesting) return false;
    skip_space();
    if (p_ >= end_) return false;
    switch (*p_) {
      case '{': {
        ++p_;
        skip_space();
        // The empty object is settled here, so after a comma a key is required and {"a":1,} fails.
        if (peek('}')) return ++p_, true;
        for (;;) {
          skip_space();
          if (!peek('"') || !string()) return false;
          skip_space();
          if (!peek(':')) return false;
          ++p_;
          if (!value(depth + 1)) return false;
          skip_space();
          if (peek('}')) return ++p_, true;
          if (!peek(',')) return false;
          ++p_;
        }
      }
      case '[': {
        ++p_;
        skip_space();
        if (peek(']')) return ++p_, true;
        for (;;) {
          if (!value(depth + 1)) return false;
          skip_space();
          if (peek(']')) return ++p_, true;
          if (!peek(',')) return false;
          ++p_;
        }
      }
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  const char* p_;
  const char* end_;
  bool repair_ = false;
};

template <typename J>
void append_value(std::string& out, const J& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      std::vector<std::pair<std::string_view, const J*>> members;
      members.reserve(value.size());
      // Holds views and pointers, so no member is copied; they stay good because the value doesn't
      // change meanwhile. ordered_json iterates in insertion order, which is why the sort is
      // needed.
      for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
      std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      out += '{';
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out += ',';
        append_json_string(out, members[i].first);
        out += ':';
        append_value(out, *members[i].second);
      }
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        append_value(out, element);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      append_json_string(out, value.template get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: {
      char digits[24];
      // The stored type decides: 18446744073709551615 taken as a signed 64-bit number would come
      // out as -1. The longest result has twenty characters, which the buffer holds.
      auto [end, ec] = value.is_number_unsigned()
                           ? std::to_chars(digits, digits + sizeof(digits), value.template get<std::uint64_t>())
                           : std::to_chars(digits, digits + sizeof(digits), value.template get<std::int64_t>());
      out.append(digits, end);
      return;
    }
    default:  // booleans, null and floating-point numbers as the library writes them
      out += value.dump();
      return;
  }
}

template <typename J>
bool within_nesting(const J& value, int depth) {
  // Tested before going deeper, so the recursion ends one level past the limit however deep the
  // value is.
  if (depth > kMaxJsonNesting) return false;
  if (value.is_structured())
    for (const auto& element : value)
      if (!within_nesting(element, depth + 1)) return false;
  return true;
}

}  // namespace

JsonObjectText check_json_object_text(std::string_view text) {
  Checker checker(text);
  // The repair flag counts only when the whole text passed, since the checker stops at the first
  // error.
  if (!checker.object_document()) return JsonObjectText::kInvalid;
  return checker.needs_repair() ? JsonObjectText::kRepairable : JsonObjectText::kValid;
}

bool is_json_object_text(std::string_view text) { return check_json_object_text(text) == JsonObjectText::kValid; }

bool within_json_nesting(const nlohmann::ordered_json& value) { return within_nesting(value, 0); }
bool within_json_nesting(const nlohmann::json& value) { return within_nesting(value, 0); }

std::string repair_json_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  // No quotes need tracking: in text that check_json_object_text accepted, backslashes and bytes
  // from 0x80 up occur only inside strings.
  while (i < text.size()) {
    if (text[i] == '\\') {
      const int unit = escaped_unit(text, i);
      if (unit < 0) {  // another escape: as it is
        out.append(text.substr(i, 2));
        i += 2;
        continue;
      }
      const bool high = unit >= 0xD800 && unit <= 0xDBFF;
      const int next = high ? escaped_unit(text, i + 6) : -1;
      if (high && next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 12;
      } else if (high || (unit >= 0xDC00 && unit <= 0xDFFF)) {
        // Replaces this one escape only; what follows a lone high surrogate is looked at afresh in
        // the next round.
        out.append("\\ufffd");
        i += 6;
      } else {
        out.append(text.substr(i, 6));
        i += 6;
      }
      continue;
    }
    const auto [length, whole] = utf8_sequence_at(text.substr(i));
    // A broken sequence becomes one U+FFFD, written as its three UTF-8 bytes, however many bytes
    // it had.
    out.append(whole ? text.substr(i, length) : std::string_view("\xEF\xBF\xBD"));
    i += length;
  }
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // `plain` is the start of the run not yet copied; the run goes out first, then the escape for
    // the byte at i.
    out.append(text.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

void append_canonical_json(std::string& out, const nlohmann::ordered_json& value) { append_value(out, value); }
void append_canonical_json(std::string& out, const nlohmann::json& value) { append_value(out, value); }

}  // namespace tallowin::vault
