// Rules on texts that local chat receives from the page and from peers.
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text/unicode_text.h"

namespace tallowin::localchat {

// Longest user id or message id.
inline constexpr std::size_t kMaxIdLength = 64;
// Longest display name, in characters.
inline constexpr std::size_t kMaxNameChars = 100;

// User ids and message ids: 1 to 64 characters, each an ASCII letter, digit
// or '-'. Such an id is safe as a folder name.
bool is_valid_id(std::string_view id);

using ::tallowin::trim_unicode;

// The first `max_chars` characters (code points) of UTF-8 text; an invalid
// byte counts as one character.
std::string_view first_chars(std::string_view text, std::size_t max_chars);

// A display name as stored and sent: trimmed, at most 100 characters.
std::string clean_name(std::string_view name);

// The number of characters (code points) of UTF-8 text; an invalid byte
// counts as one character.
std::size_t char_count(std::string_view text);

// Longest file name kept, in characters.
inline constexpr std::size_t kMaxFileNameChars = 200;

// A file name safe to create on any desktop system: the last path part,
// control characters and "*/:<>?\| replaced by '_', trimmed, without
// trailing dots and spaces, at most 200 characters, a reserved device name
// (CON, PRN, AUX, NUL, COMn, LPTn) prefixed with '_', and "file" when
// nothing is left.
std::string clean_file_name(std::string_view name);

}  // namespace tallowin::localchat
