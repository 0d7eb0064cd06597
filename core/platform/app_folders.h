// Where the program keeps its files, worked out in one place. Every folder
// is absolute; none is created here.
//
// A usable home folder (or the variables that stand for its parts) is
// required: without one app_folders() fails, and the program says so and
// stops at start-up rather than writing somewhere unexpected.
#pragma once

#include <filesystem>
#include <optional>

#include "core/result.h"

namespace tallowin {

struct AppFolders {
  std::filesystem::path config_home;             // the user's settings
  std::filesystem::path data_home;               // the user's data
  std::filesystem::path cache_home;              // what may be thrown away
  std::optional<std::filesystem::path> runtime;  // per login, in memory; absent when the desktop gives none
  std::filesystem::path videos;                  // the user's Videos folder

  // The program's own folders in them.
  std::filesystem::path config() const;      // settings files
  std::filesystem::path data() const;        // logs, local chat, notification pictures, the web view's data
  std::filesystem::path cache() const;       // the web view's cache
  std::filesystem::path logs() const;        // the program's log and crash files
  std::filesystem::path recordings() const;  // the recorder's files
  // Where the desktop looks for programs to start at login.
  std::filesystem::path autostart() const;
  // The user's own menu entries and icon theme, where a per-user install
  // puts its entry and icons.
  std::filesystem::path applications() const;
  std::filesystem::path icon_theme() const;
};

// The folders of the user running the program, read each time from the
// environment (tests point them elsewhere by setting it).
Result<AppFolders> app_folders();

}  // namespace tallowin
