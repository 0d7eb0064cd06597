/*
 * Checks ids and cleans names through plain string functions that share no state. Apart from the
 * ASCII-only id check, they step through UTF-8 one decoded character at a time, so limits count
 * characters and a cut never splits one.
 */
#include "localchat/text_rules.h"

#include <cstdint>

namespace tallowin::localchat {

bool is_valid_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Returns a view into `text`, valid only as long as the caller's buffer.
std::string_view first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < max_chars && i < text.size(); ++n) i += decode_utf8_at(text, i).length;
  return text.substr(0, i);
}

std::string clean_name(std::string_view name) { return std::string(first_chars(trim_unicode(name), kMaxNameChars)); }

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += decode_utf8_at(text, i).length) ++count;
  return count;
}

std::string clean_file_name(std::string_view name) {
  // Both separators count on every system, so a Windows path from a peer is also reduced to its
  // last part.
  if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string replaced;
  for (std::size_t i = 0; i < name.size();) {
    const DecodedChar d = decode_utf8_at(name, i);
    const std::uint32_t c = d.code_point;
    const bool reserved_sign =
        c < 0x80 && std::string_view("\"*/:<>?\\|").find(static_cast<char>(c)) != std::string_view::npos;
    // An invalid byte is copied unchanged, whatever code point the decoder gives for it.
    const bool bad = d.valid && (c < 0x20 || (c >= 0x7F && c <= 0x9F) || reserved_sign);
    if (bad) {
      replaced += '_';
    } else {
      replaced.append(name.substr(i, d.length));
    }
    i += d.length;
  }
  std::string cleaned(trim_unicode(replaced));
  while (!cleaned.empty() && (cleaned.back() == '.' || cleaned.back() == ' ')) cleaned.pop_back();
  cleaned = std::string(first_chars(cleaned, kMaxFileNameChars));

  // The stem ends at the first dot, so "con.tar.gz" gives "CON" and is prefixed too.
  std::string stem = cleaned.substr(0, cleaned.find('.'));
  for (char& ch : stem) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
  // Counting characters lets "COM²" match, although it takes five bytes; "CONSOLE" matches
  // nothing.
  const bool reserved = stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" ||
                        (char_count(stem) == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0));
  if (reserved) cleaned.insert(0, "_");
  return cleaned.empty() ? "file" : cleaned;
}

}  // namespace tallowin::localchat
