/*
 * Works out where settings, data, cache, recordings and desktop entries live. app_folders supplies
 * the process environment and the desktop's Videos folder to xdg_folders, which picks the base
 * folders and reads variables only through the function it is given. The AppFolders methods then
 * append fixed names to those bases; they touch no disk, so a returned folder may not exist yet.
 */
#include "core/platform/linux/xdg_folders.h"

#include <glib.h>

#include <cstdlib>

#include "core/config.h"

namespace tallowin {
namespace fs = std::filesystem;

namespace {

// Unset, empty and relative values all become nothing, so callers have a single case to fall back
// from.
std::optional<fs::path> absolute(const std::optional<std::string>& value) {
  if (!value || value->empty() || fs::path(*value).is_relative()) return std::nullopt;
  return fs::path(*value);
}

}  // namespace

fs::path AppFolders::config() const { return config_home / config::kIdentifier; }
fs::path AppFolders::data() const { return data_home / config::kIdentifier; }
fs::path AppFolders::cache() const { return cache_home / config::kIdentifier; }
fs::path AppFolders::logs() const { return data() / "logs"; }
fs::path AppFolders::recordings() const { return videos / config::kProductName; }
fs::path AppFolders::autostart() const { return config_home / "autostart"; }
fs::path AppFolders::applications() const { return data_home / "applications"; }
fs::path AppFolders::icon_theme() const { return data_home / "icons" / "hicolor"; }

Result<AppFolders> xdg_folders(const Variables& variables, const std::optional<std::string>& videos) {
  const std::optional<fs::path> home = absolute(variables("HOME"));
  // With HOME=/home/a and XDG_CACHE_HOME=tmp, the relative value is dropped and the cache base
  // becomes /home/a/.cache.
  auto folder = [&](const char* name, const char* under_home) -> std::optional<fs::path> {
    if (auto set = absolute(variables(name))) return set;
    if (home) return *home / under_home;
    return std::nullopt;
  };
  auto config_home = folder("XDG_CONFIG_HOME", ".config");
  auto data_home = folder("XDG_DATA_HOME", ".local/share");
  auto cache_home = folder("XDG_CACHE_HOME", ".cache");
  auto video_folder = absolute(videos);
  if (!video_folder && home) video_folder = *home / "Videos";
  // HOME may be missing as long as all three variables and the Videos folder are absolute. The
  // runtime folder has no fallback and stays optional.
  if (!config_home || !data_home || !cache_home || !video_folder) return Failure{kNoHomeFolder};
  return AppFolders{.config_home = *config_home,
                    .data_home = *data_home,
                    .cache_home = *cache_home,
                    .runtime = absolute(variables("XDG_RUNTIME_DIR")),
                    .videos = *video_folder};
}

Result<AppFolders> app_folders() {
  const Variables environment = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  // GLib reads the desktop's user-dirs file once per process.
  const char* videos = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS);
  return xdg_folders(environment, videos ? std::optional<std::string>(videos) : std::nullopt);
}

}  // namespace tallowin
