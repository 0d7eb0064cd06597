/*
 * Keeps one primary process per folder by means of a file lock, with a Unix socket beside it for
 * later launches. claim either takes the lock and starts listening, or knocks on the holder's
 * socket and returns nothing. The primary watches listen_fd and calls accept_knock when it becomes
 * readable. The guard holds both descriptors until it is destroyed.
 */
#include "core/platform/linux/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "core/config.h"

namespace tallowin {
namespace {

constexpr char kKnock[] = "show\n";

// Nothing when the path does not fit: `sun_path` must also hold the closing zero, so with its 108
// bytes on Linux the longest path is 107.
std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(addr.sun_path)) return std::nullopt;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

// Asks the primary to show its window. It may still be starting, so retry briefly.
void knock(const std::filesystem::path& path) {
  auto addr = socket_address(path);
  if (!addr) return;
  // 40 tries, 50 ms apart, give about two seconds for a primary that has the lock but does not
  // listen yet.
  for (int attempt = 0; attempt < 40; ++attempt) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (connect(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof(*addr)) == 0) {
      [[maybe_unused]] auto n = write(fd, kKnock, sizeof(kKnock) - 1);
      close(fd);
      return;
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

std::filesystem::path SingleInstance::default_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return runtime;
  return std::filesystem::temp_directory_path() / (std::string(config::kIdentifier) + "-" + std::to_string(getuid()));
}

std::optional<SingleInstance> SingleInstance::claim(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string base = std::string(config::kIdentifier);
  const auto lock_path = folder / (base + ".lock");
  const auto socket_path = folder / (base + ".sock");

  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The kernel drops this lock when its holder exits or crashes, so a leftover lock file blocks
  // nobody. O_CLOEXEC keeps programs started later from holding it on.
  if (lock_fd >= 0 && flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    close(lock_fd);
    knock(socket_path);
    return std::nullopt;
  }
  // Without a lock file we cannot tell; run as the only instance.
  int listen_fd = -1;
  if (auto addr = socket_address(socket_path)) {
    // bind fails on an existing path, and a crashed primary leaves its socket file behind. This
    // must come after the lock attempt, or a later launch would remove the running primary's
    // socket.
    unlink(socket_path.c_str());
    listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd >= 0 &&
        (bind(listen_fd, reinterpret_cast<sockaddr*>(&*addr), sizeof(*addr)) != 0 || listen(listen_fd, 8) != 0)) {
      close(listen_fd);
      listen_fd = -1;
    }
  }
  // Without a socket the claim still stands, with a listen_fd of -1 and no knocks.
  return SingleInstance(lock_fd, listen_fd, socket_path);
}

// The moved-from guard is left with -1 twice, so its destructor neither closes nor unlinks
// anything.
SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      socket_path_(std::move(other.socket_path_)) {}

SingleInstance::~SingleInstance() {
  // The socket file goes before the lock is released; otherwise the next primary's new socket
  // could be the one removed.
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) close(lock_fd_);
}

bool SingleInstance::accept_knock() {
  int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  // The knock is tiny; give it a moment to arrive, and never hang on it.
  timeval timeout{0, 200000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  char buffer[16] = {};
  // A timeout gives -1 and a silent caller 0, and both count as no request.
  ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
  close(fd);
  return n >= 4 && std::strncmp(buffer, "show", 4) == 0;
}

}  // namespace tallowin
