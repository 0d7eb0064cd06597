/*
 * Starts the program again as a separate process and returns without waiting for it. The new
 * process is told this one's process id in its --restart-after argument and inherits the
 * environment.
 */
#include "core/platform/linux/spawn_process_control.h"

#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <string>

extern char** environ;

namespace tallowin {

Status SpawnProcessControl::relaunch(const std::filesystem::path& program) {
  std::string path = program.string();
  std::string restart_after = "--restart-after=" + std::to_string(::getpid());
  char* argv[] = {path.data(), restart_after.data(), nullptr};
  // Its own session, so that it is not ended together with this process.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  // posix_spawn returns the error number itself, so strerror gets that value and not errno.
  const int failed = posix_spawn(&child, path.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return Failure{std::string("Tallowin could not be started again: ") + std::strerror(failed) + "."};
  return {};
}

}  // namespace tallowin
