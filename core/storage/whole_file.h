// Writing a file whole, synced to disk, with the system's own words for
// whatever went wrong.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace tallowin {

// Creates or truncates `path`, writes all of `text` and syncs it. A new file
// gets `mode`. The failure is the file system's error text.
Status write_whole_file(const std::filesystem::path& path, std::string_view text, mode_t mode = 0644);

// Writes `text` beside `path` and renames it over `path`, so a reader sees
// the old file or the new one, never a part.
Status replace_whole_file(const std::filesystem::path& path, std::string_view text, mode_t mode = 0644);

}  // namespace tallowin
