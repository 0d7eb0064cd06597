/*
 * Decides at start-up whether the filter is preloaded. The preload file and the environment
 * variable go through the same splitter into one list, which is then searched for the filter's
 * name. Only a hit writes to the log and shows the warning.
 */
#include "resilience/network_filter.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "resilience/crash.h"
#include "resilience/logs.h"

namespace tallowin::resilience {

std::vector<std::string> preload_entries(std::string_view list) {
  std::vector<std::string> entries;
  std::string entry;
  for (char c : list) {
    if (c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!entry.empty()) entries.push_back(std::move(entry));
      // A moved-from string has an unspecified value, so it is emptied before the next entry is
      // collected.
      entry.clear();
    } else {
      entry += c;
    }
  }
  if (!entry.empty()) entries.push_back(std::move(entry));
  return entries;
}

std::vector<std::string> injected_libraries(const std::filesystem::path& preload_file) {
  std::ifstream in(preload_file);
  std::stringstream text;
  // A file that cannot be opened adds no text here, so it counts as an empty list.
  text << in.rdbuf();
  std::vector<std::string> entries = preload_entries(text.str());
  if (const char* preload = std::getenv("LD_PRELOAD")) {
    auto more = preload_entries(preload);
    entries.insert(entries.end(), more.begin(), more.end());
  }
  return entries;
}

bool has_network_filter(const std::vector<std::string>& entries) {
  // Takes each entry by value, since lowering the case must not change the caller's list:
  // "/opt/vpn/ASProxy64.so" is searched as "/opt/vpn/asproxy64.so".
  return std::any_of(entries.begin(), entries.end(), [](std::string entry) {
    std::transform(entry.begin(), entry.end(), entry.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return entry.find("asproxy") != std::string::npos;
  });
}

bool check_network_filter() {
  if (!has_network_filter(injected_libraries())) return false;
  append_crash_line(kFilterFoundLine);
  show_alert_detached(std::string(kFilterWarningCaption), std::string(kFilterWarning));
  return true;
}

}  // namespace tallowin::resilience
