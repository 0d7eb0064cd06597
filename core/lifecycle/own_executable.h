// The file this program was started from. A package upgrade or an update
// replaces that file while the program runs, and the kernel's link then names
// the old, deleted file ("/opt/tallowin/tallowin (deleted)"); restarts and
// the autostart entry need the path itself, where the new program now is.
#pragma once

#include <filesystem>
#include <string_view>

namespace tallowin {

// Read once, the first time it is asked for: the program asks first thing at
// start-up. Empty when the system cannot tell.
const std::filesystem::path& own_executable();

// The path a /proc/<pid>/exe link names, without the mark of a replaced file.
std::filesystem::path executable_from_link(std::string_view link);

}  // namespace tallowin
