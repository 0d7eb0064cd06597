/*
 * Builds log lines and appends them, one open and close of the file per line. Nothing is kept
 * between calls, so a failure costs only the line being written.
 */
#include "resilience/logs.h"

#include <chrono>
#include <fstream>

#include "core/config.h"
#include "core/platform/app_folders.h"

namespace tallowin::resilience {

std::filesystem::path log_folder() {
  auto folders = app_folders();
  return folders ? folders->logs() : std::filesystem::path();
}

std::string log_prefix(std::int64_t unix_seconds) {
  return "[unix " + std::to_string(unix_seconds) + "] " + std::string(config::kProductName) + " " +
         std::string(config::kVersion) + " ";
}

std::int64_t unix_seconds_now() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds > 0 ? seconds : 0;
}

void append_log_line(std::string_view log, std::string_view text) {
  const auto folder = log_folder();
  if (folder.empty()) return;
  // The error code is taken so that a failure does not throw, and it goes unread: without the
  // folder the open below fails and the line is skipped.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::ofstream out(folder / log, std::ios::app | std::ios::binary);
  if (!out) return;
  out << log_prefix(unix_seconds_now()) << text << '\n';
}

}  // namespace tallowin::resilience
