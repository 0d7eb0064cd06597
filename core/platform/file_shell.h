// Opening files with their default program and showing them in their folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tallowin {

class FileShell {
 public:
  virtual ~FileShell() = default;
  // Each returns the system's error text on failure.
  virtual std::optional<std::string> open(const std::filesystem::path& file) = 0;
  virtual std::optional<std::string> show_in_folder(const std::filesystem::path& file) = 0;
};

}  // namespace tallowin
