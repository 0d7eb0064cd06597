// The start-up check for a network filter that makes the program close on
// its own: a library of a filtering VPN injected into every process. The
// injected libraries are read from /etc/ld.so.preload and LD_PRELOAD.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/texts.h"

namespace tallowin::resilience {

// The entries of a preload list, split at white space and colons.
std::vector<std::string> preload_entries(std::string_view list);

// The libraries injected into every process started now.
std::vector<std::string> injected_libraries(const std::filesystem::path& preload_file = "/etc/ld.so.preload");

// Whether any entry names the filter ("asproxy" in any letter case).
bool has_network_filter(const std::vector<std::string>& entries);

inline constexpr std::string_view kFilterFoundLine = kPlatformTexts.network_filter_found;

// When the filter is there: a crash.log line, and the warning shown on its own
// while start-up goes on. Returns whether it was found.
bool check_network_filter();

}  // namespace tallowin::resilience
