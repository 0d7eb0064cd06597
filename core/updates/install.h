// Putting a downloaded program in place of the installed one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "result.h"

namespace tallowin {

// Writes `program` beside `installed` under a temporary name, with the
// installed file's permissions, flushes it to disk and renames it over
// `installed`, so the installed program is at every moment either the old
// file or the new one. On failure the old file stays and the temporary file
// is removed.
Status replace_program(const std::filesystem::path& installed, std::span<const std::uint8_t> program);

}  // namespace tallowin
