// The program's logs: append-only text files in the local data folder under
// com.brackwen.tallowin/logs, one line per event, each beginning
// "[unix <seconds>] Tallowin 0.6.0 ". A line that cannot be written is skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tallowin::resilience {

inline constexpr std::string_view kCrashLog = "crash.log";
inline constexpr std::string_view kWatchdogLog = "watchdog.log";

// $XDG_DATA_HOME (or ~/.local/share) / com.brackwen.tallowin / logs, or
// empty when there is no home to put it in.
std::filesystem::path log_folder();

// "[unix <seconds>] Tallowin 0.6.0 " for the given time.
std::string log_prefix(std::int64_t unix_seconds);

// The current system time in whole seconds since 1970, 0 before it.
std::int64_t unix_seconds_now();

// Appends prefix + text + line feed to the named log, creating the folder.
void append_log_line(std::string_view log, std::string_view text);

// The same for crash.log.
inline void append_crash_line(std::string_view text) { append_log_line(kCrashLog, text); }

}  // namespace tallowin::resilience
