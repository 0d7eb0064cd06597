/*
 * Answers file dialogs from a queue of JSON values, read from a script file or added with push().
 * Each dialog takes the front answer: a string or an array becomes paths, and other values count
 * as no choice. An object with "open" set to true parks the dialog's callback instead, until
 * answer_open supplies its answer.
 */
#include "core/platform/fakes/scripted_file_dialogs.h"

#include <fstream>

namespace tallowin {

ScriptedFileDialogs::ScriptedFileDialogs(const std::filesystem::path& script) {
  std::ifstream in(script);
  std::string line;
  // A malformed line becomes a discarded value that keeps its place in the queue and later answers
  // as no choice.
  while (std::getline(in, line))
    if (!line.empty()) answers_.push_back(nlohmann::json::parse(line, nullptr, false));
}

void ScriptedFileDialogs::push(nlohmann::json answer) {
  std::lock_guard hold(lock_);
  answers_.push_back(std::move(answer));
}

ScriptedFileDialogs::Paths ScriptedFileDialogs::paths_of(const nlohmann::json& answer) {
  if (answer.is_string()) return std::vector<std::filesystem::path>{answer.get<std::string>()};
  // An empty array gives an empty list, which is not the same as nullopt; entries that are not
  // text are dropped, so ["/a",3] gives just /a.
  if (!answer.is_array()) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  for (const auto& p : answer)
    if (p.is_string()) paths.emplace_back(p.get<std::string>());
  return paths;
}

void ScriptedFileDialogs::next(std::function<void(Paths)> deliver) {
  // Stays null when the queue has run out, so the dialog ends with no choice.
  nlohmann::json answer;
  {
    std::lock_guard hold(lock_);
    if (!answers_.empty()) {
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
    if (answer.is_object() && answer.value("open", false)) {
      open_.push_back(std::move(deliver));
      return;
    }
  }
  // Called without the lock, so the callback may open another dialog, which takes the lock again.
  deliver(paths_of(answer));
}

bool ScriptedFileDialogs::answer_open(const nlohmann::json& answer) {
  std::function<void(Paths)> deliver;
  {
    std::lock_guard hold(lock_);
    if (open_.empty()) return false;
    // Parked dialogs are answered oldest first.
    deliver = std::move(open_.front());
    open_.pop_front();
  }
  deliver(paths_of(answer));
  return true;
}

void ScriptedFileDialogs::save_file(const std::string&, const std::string&, const std::optional<FileFilter>&,
                                    PathAnswer answer) {
  next([answer = std::move(answer)](Paths chosen) { answer(first_path(std::move(chosen))); });
}

void ScriptedFileDialogs::open_file(const std::string&, const std::optional<FileFilter>&, PathAnswer answer) {
  next([answer = std::move(answer)](Paths chosen) { answer(first_path(std::move(chosen))); });
}

void ScriptedFileDialogs::open_files(const std::string&, PathsAnswer answer) { next(std::move(answer)); }

}  // namespace tallowin
