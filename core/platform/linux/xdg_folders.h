// The XDG base directory rules: each folder from its variable when that
// holds an absolute path, otherwise under the home folder. Relative values
// are ignored, as the rules say.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/platform/app_folders.h"

namespace tallowin {

// A variable's value, or nothing when it is unset.
using Variables = std::function<std::optional<std::string>(const char* name)>;

inline constexpr const char* kNoHomeFolder =
    "Tallowin needs a home folder to keep its settings and data, and HOME does not name one.";

// `videos` is the desktop's own Videos folder when it names one.
Result<AppFolders> xdg_folders(const Variables& variables, const std::optional<std::string>& videos);

}  // namespace tallowin
