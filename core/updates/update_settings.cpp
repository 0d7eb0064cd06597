/*
 * Gathers the running build's settings for the updater: feed and key from build macros, version
 * from the configuration, target from the machine, and whether a package owns the program.
 */
#include "core/updates/update_settings.h"

#include "core/config.h"
#include "core/platform/linux/package_owner.h"

namespace tallowin {

UpdaterSettings built_in_update_settings(const std::filesystem::path& installed_program) {
  return {.feed_url = TALLOWIN_UPDATE_FEED,
          .public_key = TALLOWIN_UPDATE_PUBLIC_KEY,
          .current_version = std::string(config::kVersion),
          .target = running_target(),
          .installed_program = installed_program,
          .updates_from_system = owned_by_package(installed_program),
          .allow_loopback_http = false};
}

}  // namespace tallowin
