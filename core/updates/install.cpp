#include "updates/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "storage/write_all.h"

namespace tallowin {
namespace {

Failure install_failure(int error) {
  return Failure{std::string("The update could not be installed: ") + std::strerror(error) + "."};
}

}  // namespace

Status replace_program(const std::filesystem::path& installed, std::span<const std::uint8_t> program) {
  struct stat current{};
  if (::stat(installed.c_str(), &current) != 0) return install_failure(errno);

  const std::filesystem::path folder = installed.parent_path();
  std::string temporary = (folder / ("." + installed.filename().string() + ".update-XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return install_failure(errno);

  int error = 0;
  errno = 0;
  if (::fchmod(fd, current.st_mode & 07777) != 0 || !write_all(fd, program) || ::fsync(fd) != 0)
    error = errno != 0 ? errno : EIO;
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

}  // namespace tallowin
