// One running program per user session. The first process holds a lock file
// and listens on a socket beside it; a later launch connects, asks the first
// one to show its window, and exits.
#pragma once

#include <filesystem>
#include <optional>

namespace tallowin {

class SingleInstance {
 public:
  // Where the lock and socket live: $XDG_RUNTIME_DIR, or a per-user folder in /tmp.
  static std::filesystem::path default_folder();

  // Claims the instance. Returns the primary's guard, or nothing when another
  // process holds it; in that case that process has been asked to come forward.
  static std::optional<SingleInstance> claim(const std::filesystem::path& folder);

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  ~SingleInstance();  // releases the claim

  // The listening socket; readable when a later launch knocks. Call
  // accept_knock() then.
  int listen_fd() const { return listen_fd_; }
  // Takes one knock off the socket; true when it asked for the window.
  bool accept_knock();

 private:
  SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path)
      : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
};

}  // namespace tallowin
