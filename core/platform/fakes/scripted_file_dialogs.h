// File dialogs for the headless host and tests: answers come from a script,
// one JSON line per dialog in the order they open: null (the user cancels),
// a path, or a list of paths. With no script every dialog is cancelled.
#pragma once

#include <deque>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/file_dialogs.h"

namespace tallowin {

class ScriptedFileDialogs final : public FileDialogs {
 public:
  // Reads the answers from `script`, a file of JSON lines; a missing file means none.
  explicit ScriptedFileDialogs(const std::filesystem::path& script);
  ScriptedFileDialogs() = default;

  void push(nlohmann::json answer);

  std::optional<std::filesystem::path> save_file(const std::string& title, const std::string& proposed_name,
                                                 const std::optional<FileFilter>& filter) override;
  std::optional<std::filesystem::path> open_file(const std::string& title,
                                                 const std::optional<FileFilter>& filter) override;
  std::optional<std::vector<std::filesystem::path>> open_files(const std::string& title) override;

 private:
  std::optional<std::vector<std::filesystem::path>> next();

  std::mutex lock_;
  std::deque<nlohmann::json> answers_;  // guarded by lock_
};

}  // namespace tallowin
