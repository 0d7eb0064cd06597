// The updater's build settings (TALLOWIN_UPDATE_FEED and
// TALLOWIN_UPDATE_PUBLIC_KEY, see core/CMakeLists.txt).
#pragma once

#include <filesystem>

#include "core/updates/updater.h"

namespace tallowin {

// The program's own settings: the built-in feed and key, this version and
// target, and `installed_program` as the file an update replaces.
UpdaterSettings built_in_update_settings(const std::filesystem::path& installed_program);

}  // namespace tallowin
