#include "platform/fakes/scripted_file_dialogs.h"

#include <fstream>

namespace tallowin {

ScriptedFileDialogs::ScriptedFileDialogs(const std::filesystem::path& script) {
  std::ifstream in(script);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) answers_.push_back(nlohmann::json::parse(line, nullptr, false));
}

void ScriptedFileDialogs::push(nlohmann::json answer) {
  std::lock_guard hold(lock_);
  answers_.push_back(std::move(answer));
}

std::optional<std::vector<std::filesystem::path>> ScriptedFileDialogs::next() {
  std::lock_guard hold(lock_);
  if (answers_.empty()) return std::nullopt;
  nlohmann::json answer = std::move(answers_.front());
  answers_.pop_front();
  if (answer.is_string()) return std::vector<std::filesystem::path>{answer.get<std::string>()};
  if (!answer.is_array()) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  for (const auto& p : answer)
    if (p.is_string()) paths.emplace_back(p.get<std::string>());
  return paths;
}

std::optional<std::filesystem::path> ScriptedFileDialogs::save_file(const std::string&, const std::string&,
                                                                    const std::optional<FileFilter>&) {
  auto chosen = next();
  if (!chosen || chosen->empty()) return std::nullopt;
  return chosen->front();
}

std::optional<std::filesystem::path> ScriptedFileDialogs::open_file(const std::string&,
                                                                    const std::optional<FileFilter>&) {
  auto chosen = next();
  if (!chosen || chosen->empty()) return std::nullopt;
  return chosen->front();
}

std::optional<std::vector<std::filesystem::path>> ScriptedFileDialogs::open_files(const std::string&) {
  return next();
}

}  // namespace tallowin
