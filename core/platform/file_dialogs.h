// The system's file dialogs. Called from worker threads: each call waits for
// the user's answer, while the dialog itself runs on the main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tallowin {

struct FileFilter {
  std::string name;                     // such as "Tallowin Vault"
  std::vector<std::string> extensions;  // without the dot
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Each returns nothing when the user cancels.
  virtual std::optional<std::filesystem::path> save_file(const std::string& title,
                                                         const std::string& proposed_name,
                                                         const std::optional<FileFilter>& filter) = 0;
  virtual std::optional<std::filesystem::path> open_file(const std::string& title,
                                                         const std::optional<FileFilter>& filter) = 0;
  virtual std::optional<std::vector<std::filesystem::path>> open_files(const std::string& title) = 0;
};

}  // namespace tallowin
