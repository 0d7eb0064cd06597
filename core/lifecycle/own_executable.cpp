/*
 * Works out the program's path from the kernel's link and keeps the result for the rest of the
 * run.
 */
#include "core/lifecycle/own_executable.h"

#include <system_error>

namespace tallowin {

std::filesystem::path executable_from_link(std::string_view link) {
  static constexpr std::string_view kReplaced = " (deleted)";
  if (link.ends_with(kReplaced)) link.remove_suffix(kReplaced.size());
  return std::filesystem::path(link);
}

const std::filesystem::path& own_executable() {
  // The language initialises a local static once even when threads race here; a failed read is
  // kept too, as the empty path.
  static const std::filesystem::path path = [] {
    std::error_code ec;
    const auto link = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : executable_from_link(link.native());
  }();
  return path;
}

}  // namespace tallowin
