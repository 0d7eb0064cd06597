#include "core/platform/linux/package_owner.h"

#include <fstream>
#include <string>
#include <system_error>

namespace tallowin {

bool owned_by_package(const std::filesystem::path& file, const std::filesystem::path& package_lists) {
  const std::string wanted = file.lexically_normal().string();
  // Programs run from a build folder or the user's own folders skip the scan.
  if (!wanted.starts_with("/usr/")) return false;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(package_lists, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().extension() != ".list") continue;
    std::ifstream list(entry->path());
    for (std::string line; std::getline(list, line);)
      if (line == wanted) return true;
  }
  return false;
}

}  // namespace tallowin
