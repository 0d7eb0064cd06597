/*
 * Both functions hand back the first failure as the system's text, and the replacing one builds on
 * the writing one, so that only a fully written and synced file takes the final name.
 */
#include "core/storage/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/storage/write_all.h"

namespace tallowin {

Status write_whole_file(const std::filesystem::path& path, std::string_view text, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Failure{std::strerror(errno)};
  // After a failed write the sync is skipped but close still runs, so the descriptor is released
  // and the first error is the one reported.
  int error = write_all(fd, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) ? 0 : errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return Failure{std::strerror(error)};
  return {};
}

Status replace_whole_file(const std::filesystem::path& path, std::string_view text, mode_t mode) {
  auto temporary = path;
  temporary += ".new";
  if (auto written = write_whole_file(temporary, text, mode); !written.ok()) return written;
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) {
    // The message is taken first because remove reuses ec.
    Failure failure{ec.message()};
    std::filesystem::remove(temporary, ec);
    return failure;
  }
  return {};
}

}  // namespace tallowin
