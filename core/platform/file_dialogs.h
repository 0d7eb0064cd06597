// The system's file dialogs. Each call opens a dialog and returns at once, so
// no thread waits for the user; the answer comes later through a callback.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallowin {

struct FileFilter {
  std::string name;                     // such as "Tallowin Vault"
  std::vector<std::string> extensions;  // without the dot
};

// The chosen file, or nothing when the user cancels.
using PathAnswer = std::function<void(std::optional<std::filesystem::path>)>;
// The chosen files, or nothing when the user cancels.
using PathsAnswer = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;

// The first of a dialog's chosen files, for dialogs that choose one.
inline std::optional<std::filesystem::path> first_path(std::optional<std::vector<std::filesystem::path>> chosen) {
  if (!chosen || chosen->empty()) return std::nullopt;
  return std::move(chosen->front());
}

// Called on the main thread. Every answer is given exactly once, on the main
// thread, possibly before the call returns.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // A save dialog asks before it hands back a file that exists.
  virtual void save_file(const std::string& title, const std::string& proposed_name,
                         const std::optional<FileFilter>& filter, PathAnswer answer) = 0;
  virtual void open_file(const std::string& title, const std::optional<FileFilter>& filter, PathAnswer answer) = 0;
  virtual void open_files(const std::string& title, PathsAnswer answer) = 0;
};

}  // namespace tallowin
