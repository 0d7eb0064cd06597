// Accelerator texts such as "Ctrl+Alt+S": modifier names and one key name
// joined by "+", as the Settings screen writes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallowin {

struct Accelerator {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
  std::string key;  // the X key name, such as "s", "F5", "Up", "space"

  // Whether it holds Ctrl, Alt or Super, as an open shortcut must.
  bool has_command_modifier() const { return ctrl || alt || super; }
  // The form the global-shortcut facility takes: "<Ctrl><Alt>s".
  std::string grab_text() const;
  bool operator==(const Accelerator&) const = default;
};

// Modifiers Ctrl (or Control), Alt, Shift, Super (or Meta), any letter case,
// and exactly one key: a letter, a digit, F1 to F24, or the page's code name
// of any other key X has a symbol for (ArrowUp, Space, Minus, Comma, Quote,
// BracketLeft, Numpad0, NumpadAdd, AudioVolumeUp…). Nothing for anything else.
std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace tallowin
