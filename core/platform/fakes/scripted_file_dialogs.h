// File dialogs for the headless host and tests: answers come from a script,
// one JSON line per dialog in the order they open: null (the user cancels),
// a path, a list of paths, or {"open": true} (the user leaves the dialog open
// until answer_open). With no script every dialog is cancelled.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/platform/file_dialogs.h"

namespace tallowin {

class ScriptedFileDialogs final : public FileDialogs {
 public:
  // Reads the answers from `script`, a file of JSON lines; a missing file means none.
  explicit ScriptedFileDialogs(const std::filesystem::path& script);
  ScriptedFileDialogs() = default;

  void push(nlohmann::json answer);
  // Answers the dialog that has been open longest with `answer`; false when none is open.
  bool answer_open(const nlohmann::json& answer);

  void save_file(const std::string& title, const std::string& proposed_name, const std::optional<FileFilter>& filter,
                 PathAnswer answer) override;
  void open_file(const std::string& title, const std::optional<FileFilter>& filter, PathAnswer answer) override;
  void open_files(const std::string& title, PathsAnswer answer) override;

 private:
  using Paths = std::optional<std::vector<std::filesystem::path>>;
  static Paths paths_of(const nlohmann::json& answer);
  // Gives the next scripted answer to `deliver`, now or once answer_open is called.
  void next(std::function<void(Paths)> deliver);

  std::mutex lock_;
  std::deque<nlohmann::json> answers_;           // guarded by lock_
  std::deque<std::function<void(Paths)>> open_;  // guarded by lock_
};

}  // namespace tallowin
