/*
 * Replaces an installed program on disk, either as one file or as a whole unpacked folder. Both
 * ways write the new bytes under a temporary name beside the target, flush them, swap them in with
 * a single rename and then flush the containing folder. The caller picks the way with
 * is_tarball_url, and the folder way goes ahead only if check_replaceable_folder finds the marker.
 * Signatures are not checked here, so the bytes must be verified before they are passed in.
 */
#include "core/updates/install.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "core/platform/linux/per_user_install.h"
#include "core/storage/write_all.h"

extern char** environ;

namespace tallowin {
namespace {

Failure install_failure(int error) {
  return Failure{std::string("The update could not be installed: ") + std::strerror(error) + "."};
}

}  // namespace

Status replace_program(const std::filesystem::path& installed, std::span<const std::uint8_t> program) {
  struct stat current {};
  // The old file's mode is needed for the new one, and a missing program fails here before
  // anything is written.
  if (::stat(installed.c_str(), &current) != 0) return install_failure(errno);

  const std::filesystem::path folder = installed.parent_path();
  // The temporary file shares the program's folder because rename cannot cross file systems.
  // mkstemp fills in the X's in place, so the string then holds the real name.
  std::string temporary = (folder / ("." + installed.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return install_failure(errno);

  int error = 0;
  // Cleared so that a failure which sets no errno is reported as EIO and not as some earlier
  // error.
  errno = 0;
  // mkstemp creates the file with mode 0600, so the installed mode, such as 0755, is copied over;
  // 07777 masks off the file type bits. The fsync must precede the rename, or a crash could leave
  // the installed name on incomplete data.
  if (::fchmod(fd, current.st_mode & 07777) != 0 || !write_all(fd, program) || ::fsync(fd) != 0)
    error = errno != 0 ? errno : EIO;
  // close can report a late write error, but it must not hide an earlier one.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), installed.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return install_failure(error);
  }
  // The rename itself reaches the disk with the folder.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

bool is_tarball_url(std::string_view url) {
  // The query and fragment are cut off first, so "app.tar.gz?x=1" still counts as a tarball.
  const std::string_view path = url.substr(0, url.find_first_of("?#"));
  return path.ends_with(".tar.gz") || path.ends_with(".tgz");
}

namespace {

// Unpacks `archive` into `into` with the system's tar, which refuses members
// that would land outside the folder.
Status unpack(const std::filesystem::path& archive, const std::filesystem::path& into) {
  // argv points into these two strings, so they must outlive the spawn call.
  const std::string file = archive.string();
  const std::string folder = into.string();
  const char* argv[] = {"tar",         "--extract",    "--gzip", "--no-same-owner", "--file", file.c_str(),
                        "--directory", folder.c_str(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns its error number directly, so errno is not read here.
  if (const int error = ::posix_spawnp(&pid, "tar", nullptr, nullptr, const_cast<char**>(argv), environ); error != 0)
    return install_failure(error);
  int status = 0;
  // A signal can interrupt the wait; retrying on EINTR keeps the child from being left unreaped.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return install_failure(errno);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Failure{"The update could not be installed: the release could not be unpacked."};
  return {};
}

}  // namespace

Status check_replaceable_folder(const std::filesystem::path& installed) {
  std::error_code ignored;
  // An error while looking for the marker reads as no marker, so the folder is refused.
  if (std::filesystem::is_regular_file(installed.parent_path() / kPerUserMarker, ignored)) return {};
  return Failure{"The update could not be installed: " + installed.parent_path().string() +
                 " was not unpacked from a Tallowin release, so Tallowin does not replace it. Install the new "
                 "release by hand."};
}

Status replace_folder_from_tarball(const std::filesystem::path& installed, std::span<const std::uint8_t> tarball) {
  if (auto replaceable = check_replaceable_folder(installed); !replaceable) return replaceable;
  const std::filesystem::path folder = installed.parent_path();
  const std::filesystem::path parent = folder.parent_path();
  // For /opt/app/prog the stem is "/opt/.app". The archive and the staging folder thus sit beside
  // the installed folder, where a rename can exchange them.
  const std::string stem = (parent / ("." + folder.filename().string())).string();

  std::string archive = stem + ".update-XXXXXX";
  const int fd = ::mkstemp(archive.data());
  if (fd < 0) return install_failure(errno);
  int error = 0;
  errno = 0;
  if (!write_all(fd, tarball) || ::fsync(fd) != 0) error = errno != 0 ? errno : EIO;
  if (::close(fd) != 0 && error == 0) error = errno;
  std::string staged = stem + ".new-XXXXXX";
  if (error == 0 && ::mkdtemp(staged.data()) == nullptr) error = errno;
  if (error != 0) {
    ::unlink(archive.c_str());
    return install_failure(error);
  }

  Status unpacked = unpack(archive, staged);
  ::unlink(archive.c_str());
  std::error_code ignored;
  if (unpacked) {
    const std::filesystem::path program = std::filesystem::path(staged) / installed.filename();
    struct stat found {};
    // Tested before the exchange, so a release whose program is missing, not a regular file or not
    // executable by its owner does not displace the old one.
    if (::stat(program.c_str(), &found) != 0 || !S_ISREG(found.st_mode) || (found.st_mode & S_IXUSR) == 0)
      unpacked =
          Failure{"The update could not be installed: the release holds no " + installed.filename().string() + "."};
  }
  // The exchange swaps both names in one step, so the installed path does not go missing in
  // between. A plain rename could not replace a folder that has files in it.
  if (unpacked && ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) != 0)
    unpacked = install_failure(errno);
  // `staged` now holds the old release, or the new one that did not go in.
  std::filesystem::remove_all(staged, ignored);
  if (!unpacked) return unpacked;
  if (const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace tallowin
