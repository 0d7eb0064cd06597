// Small rules on UTF-8 text that several parts of the program share.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tallowin {

// One decoded UTF-8 sequence: its code point (or none when invalid) and length.
struct DecodedChar {
  std::uint32_t code_point;
  std::size_t length;
  bool valid;
};

// The UTF-8 sequence that starts at byte `i` of `text` (i < text.size()); an
// invalid byte decodes as one invalid character.
DecodedChar decode_utf8_at(std::string_view text, std::size_t i);

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(std::uint32_t code_point);

// Removes Unicode white space (the White_Space property, such as the
// no-break space) from both ends of UTF-8 text. Bytes that are not valid
// UTF-8 are kept as they are.
std::string_view trim_unicode(std::string_view text);

}  // namespace tallowin
