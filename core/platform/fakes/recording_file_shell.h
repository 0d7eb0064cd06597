// A file shell for the headless host and tests: remembers what it was asked
// to open or show, and fails for files that do not exist.
#pragma once

#include <mutex>
#include <vector>

#include "core/platform/file_shell.h"

namespace tallowin {

class RecordingFileShell final : public FileShell {
 public:
  std::optional<std::string> open(const std::filesystem::path& file) override { return record(file); }
  std::optional<std::string> show_in_folder(const std::filesystem::path& file) override { return record(file); }
  std::vector<std::filesystem::path> seen() const {
    std::lock_guard hold(lock_);
    return seen_;
  }

 private:
  std::optional<std::string> record(const std::filesystem::path& file) {
    std::lock_guard hold(lock_);
    seen_.push_back(file);
    if (!std::filesystem::exists(file)) return "No such file or directory";
    return std::nullopt;
  }
  mutable std::mutex lock_;
  std::vector<std::filesystem::path> seen_;  // guarded by lock_
};

}  // namespace tallowin
