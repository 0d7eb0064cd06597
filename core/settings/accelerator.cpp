#include "settings/accelerator.h"

#include <cctype>
#include <vector>

namespace tallowin {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> key_name(std::string_view token) {
  if (token.size() == 1 && std::isalnum(static_cast<unsigned char>(token[0])))
    return lower(token);
  const std::string name = lower(token);
  if (name.size() >= 2 && name[0] == 'f' && name.find_first_not_of("0123456789", 1) == std::string::npos &&
      name.size() <= 3) {
    const int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
    return std::nullopt;
  }
  static const std::pair<std::string_view, std::string_view> kNamed[] = {
      {"arrowup", "Up"},       {"arrowdown", "Down"},   {"arrowleft", "Left"},    {"arrowright", "Right"},
      {"space", "space"},      {"enter", "Return"},     {"tab", "Tab"},           {"escape", "Escape"},
      {"home", "Home"},        {"end", "End"},          {"pageup", "Page_Up"},    {"pagedown", "Page_Down"},
      {"insert", "Insert"},    {"delete", "Delete"},    {"backspace", "BackSpace"},
  };
  for (const auto& [page, x] : kNamed)
    if (name == page) return std::string(x);
  return std::nullopt;
}

}  // namespace

std::string Accelerator::grab_text() const {
  std::string text;
  if (ctrl) text += "<Ctrl>";
  if (alt) text += "<Alt>";
  if (shift) text += "<Shift>";
  if (super) text += "<Super>";
  return text + key;
}

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '+') {
      tokens.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  Accelerator accelerator;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string name = lower(tokens[i]);
    if (name.empty()) return std::nullopt;
    if (i + 1 < tokens.size()) {
      if (name == "ctrl" || name == "control") accelerator.ctrl = true;
      else if (name == "alt") accelerator.alt = true;
      else if (name == "shift") accelerator.shift = true;
      else if (name == "super" || name == "meta") accelerator.super = true;
      else return std::nullopt;
    } else {
      auto key = key_name(tokens[i]);
      if (!key) return std::nullopt;
      accelerator.key = *key;
    }
  }
  return accelerator;
}

}  // namespace tallowin
