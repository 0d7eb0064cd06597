// Names of recordings: which file names count as this program's recordings,
// and how a proposed name is cleaned into a file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallowin::capture {

inline constexpr std::size_t kMaxNameBytes = 128;
inline constexpr std::size_t kMaxBaseCharacters = 120;
inline constexpr int kMaxCopyNumber = 999;

// webm, mp4 and m4a, exactly so.
bool is_recording_kind(std::string_view ext);

// Whether `name` may name a recording: 1 to 128 bytes, no "/", "\" or ":",
// not starting with ".", and a recording kind as its extension.
bool is_recording_name(std::string_view name);

// A proposed name made fit for a file name: no control or reserved
// characters, at most 120 characters, no white space or dots at the ends
// ("Recording" when nothing is left).
std::string clean_base_name(std::string_view proposed);

// base.ext for the first try, then "base (2).ext" … "base (999).ext".
std::string numbered_name(const std::string& base, int number, std::string_view ext);

}  // namespace tallowin::capture
