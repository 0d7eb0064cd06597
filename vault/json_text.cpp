#include "vault/json_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace tallowin::vault {
namespace {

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
  static bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
  // One UTF-8 sequence of two to four bytes, without overlong forms or surrogates.
  bool utf8_sequence() {
    const auto b0 = static_cast<unsigned char>(*p_);
    int extra;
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
      return false;
    if (end_ - p_ <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      const auto b = static_cast<unsigned char>(p_[i]);
      if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return false;
    }
    p_ += extra + 1;
    return true;
  }
  // Bytes that end a run of plain string characters: controls, quote,
  // backslash and the start of multi-byte UTF-8.
  static constexpr auto kStops = [] {
    std::array<bool, 256> stops{};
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
        if (++p_ >= end_) return false;
        const char e = *p_++;
        if (e == 'u') {
          if (end_ - p_ < 4 || !hex(p_[0]) || !hex(p_[1]) || !hex(p_[2]) || !hex(p_[3])) return false;
          p_ += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      } else if (c < 0x80) {
        ++p_;
      } else if (!utf8_sequence()) {
        return false;
      }
    }
    return false;
  }
  bool value(int depth) {
    if (depth > kMaxJsonNesting) return false;
    skip_space();
    if (p_ >= end_) return false;
    switch (*p_) {
      case '{': {
        ++p_;
        skip_space();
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
};

template <typename J>
void append_value(std::string& out, const J& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      std::vector<std::pair<std::string_view, const J*>> members;
      members.reserve(value.size());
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
  if (depth > kMaxJsonNesting) return false;
  if (value.is_structured())
    for (const auto& element : value)
      if (!within_nesting(element, depth + 1)) return false;
  return true;
}

}  // namespace

bool is_json_object_text(std::string_view text) { return Checker(text).object_document(); }

bool within_json_nesting(const nlohmann::ordered_json& value) { return within_nesting(value, 0); }
bool within_json_nesting(const nlohmann::json& value) { return within_nesting(value, 0); }

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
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
