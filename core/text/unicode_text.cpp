/*
 * Decodes UTF-8 one sequence at a time and trims white space on top of that. trim_unicode steps
 * through the text by the length decode_utf8_at returns, and its result is a view into the
 * caller's bytes, valid only as long as they are.
 */
#include "core/text/unicode_text.h"

namespace tallowin {

DecodedChar decode_utf8_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t len = 0;
  std::uint32_t cp = 0;
  // The lead byte's high bits give the length, its low bits the first part of the code point: for
  // C2 A0, (0x02 << 6) | 0x20 gives 0xA0.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return {0, 1, false};
  }
  // A sequence cut off by the end of the text gives length 1, so the caller resumes at the next
  // byte.
  if (i + len > s.size()) return {0, 1, false};
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0, 1, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len, true};
}

bool is_unicode_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const DecodedChar d = decode_utf8_at(text, begin);
    if (!d.valid || !is_unicode_white_space(d.code_point)) break;
    begin += d.length;
  }
  // Scan forward, remembering where the last non-space character ends.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    const DecodedChar d = decode_utf8_at(text, i);
    i += d.length;
    // Invalid bytes move the end as well, which keeps them. Text of white space alone leaves the
    // end at begin and gives an empty view.
    if (!d.valid || !is_unicode_white_space(d.code_point)) end = i;
  }
  return text.substr(begin, end - begin);
}

}  // namespace tallowin
