// Hexadecimal text to bytes and back, for known-answer tests.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/types.h"

namespace tallowin::localchat::testing {

// Takes digits of either case, so test vectors can be pasted as they come; empty text gives empty
// bytes.
inline Bytes from_hex(std::string_view hex) {
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    throw std::invalid_argument("not hex");
  };
  // Checked before the loop, so hex[i + 1] stays inside the text.
  if (hex.size() % 2) throw std::invalid_argument("odd hex length");
  Bytes out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // The first digit is the high half: "a3" gives 10 << 4 | 3, or 0xa3.
    out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return out;
}

// Writes lowercase digits, so the text it is compared with must be lowercase too.
template <typename Container>
std::string to_hex(const Container& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xf]);
  }
  return out;
}

}  // namespace tallowin::localchat::testing
