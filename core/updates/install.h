// Putting a downloaded program in place of the installed one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/result.h"

namespace tallowin {

// Writes `program` beside `installed` under a temporary name, with the
// installed file's permissions, flushes it to disk and renames it over
// `installed`, so the installed program is at every moment either the old
// file or the new one. On failure the old file stays and the temporary file
// is removed.
Status replace_program(const std::filesystem::path& installed, std::span<const std::uint8_t> program);

// A per-user install is a release tarball unpacked into a folder of the
// user's: the program and its helpers at the tarball's top level, and the
// per-user marker beside them. The new release is unpacked beside that
// folder, must hold a program of the same name, and then takes the folder's
// place in one atomic exchange; the old release is removed. On failure the
// installed folder stays as it was.
Status replace_folder_from_tarball(const std::filesystem::path& installed, std::span<const std::uint8_t> tarball);

// Whether the folder of `installed` may be replaced whole: only a folder that
// a release was unpacked into, which carries the per-user marker. Any other
// folder (a build folder, or ~/bin with the program copied in) may hold the
// user's own files, and is never replaced.
Status check_replaceable_folder(const std::filesystem::path& installed);

// Whether a release artifact is a tarball, by the name its address ends in.
bool is_tarball_url(std::string_view url);

}  // namespace tallowin
