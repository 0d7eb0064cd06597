// Whether a file was installed by the system's package manager: it lies under
// /usr and one of dpkg's file lists names it. Such a program is updated by the
// system's software updates and never replaces itself.
#pragma once

#include <filesystem>

namespace tallowin {

bool owned_by_package(const std::filesystem::path& file,
                      const std::filesystem::path& package_lists = "/var/lib/dpkg/info");

}  // namespace tallowin
