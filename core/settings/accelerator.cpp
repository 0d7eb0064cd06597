/*
 * Turns shortcut text into an Accelerator and back into the form a global grab takes.
 * parse_accelerator splits the text at "+", reads every part but the last as a modifier and passes
 * the last to key_name, which returns the X spelling. Matching ignores letter case, while the
 * stored key keeps the exact case X expects, so grab_text can append it unchanged.
 */
#include "core/settings/accelerator.h"

#include <cctype>
#include <vector>

namespace tallowin {
namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Every key the Settings screen can record that X has a key symbol for: the
// page's KeyboardEvent.code name (letters and digits are handled apart) and
// the X key name the global-shortcut facility grabs.
const std::pair<std::string_view, std::string_view> kKeyCodes[] = {
    // Writing keys
    {"Backquote", "grave"},
    {"Backslash", "backslash"},
    {"BracketLeft", "bracketleft"},
    {"BracketRight", "bracketright"},
    {"Comma", "comma"},
    {"Equal", "equal"},
    {"IntlBackslash", "less"},
    {"IntlRo", "backslash"},
    {"IntlYen", "yen"},
    {"Minus", "minus"},
    {"Period", "period"},
    {"Quote", "apostrophe"},
    {"Semicolon", "semicolon"},
    {"Slash", "slash"},
    // Functional keys
    {"Backspace", "BackSpace"},
    {"CapsLock", "Caps_Lock"},
    {"ContextMenu", "Menu"},
    {"Enter", "Return"},
    {"Space", "space"},
    {"Tab", "Tab"},
    {"Convert", "Henkan"},
    {"NonConvert", "Muhenkan"},
    {"KanaMode", "Hiragana_Katakana"},
    // Control pad and arrows
    {"Delete", "Delete"},
    {"End", "End"},
    {"Help", "Help"},
    {"Home", "Home"},
    {"Insert", "Insert"},
    {"PageDown", "Page_Down"},
    {"PageUp", "Page_Up"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"ArrowUp", "Up"},
    // Numeric keypad
    {"NumLock", "Num_Lock"},
    {"Numpad0", "KP_0"},
    {"Numpad1", "KP_1"},
    {"Numpad2", "KP_2"},
    {"Numpad3", "KP_3"},
    {"Numpad4", "KP_4"},
    {"Numpad5", "KP_5"},
    {"Numpad6", "KP_6"},
    {"Numpad7", "KP_7"},
    {"Numpad8", "KP_8"},
    {"Numpad9", "KP_9"},
    {"NumpadAdd", "KP_Add"},
    {"NumpadComma", "KP_Separator"},
    {"NumpadDecimal", "KP_Decimal"},
    {"NumpadDivide", "KP_Divide"},
    {"NumpadEnter", "KP_Enter"},
    {"NumpadEqual", "KP_Equal"},
    {"NumpadMultiply", "KP_Multiply"},
    {"NumpadSubtract", "KP_Subtract"},
    // Function section
    {"Escape", "Escape"},
    {"PrintScreen", "Print"},
    {"ScrollLock", "Scroll_Lock"},
    {"Pause", "Pause"},
    // Media and browser keys
    {"AudioVolumeMute", "XF86AudioMute"},
    {"AudioVolumeDown", "XF86AudioLowerVolume"},
    {"AudioVolumeUp", "XF86AudioRaiseVolume"},
    {"MediaPlayPause", "XF86AudioPlay"},
    {"MediaStop", "XF86AudioStop"},
    {"MediaTrackNext", "XF86AudioNext"},
    {"MediaTrackPrevious", "XF86AudioPrev"},
    {"MediaSelect", "XF86AudioMedia"},
    {"LaunchMail", "XF86Mail"},
    {"LaunchApp1", "XF86MyComputer"},
    {"LaunchApp2", "XF86Calculator"},
    {"BrowserBack", "XF86Back"},
    {"BrowserForward", "XF86Forward"},
    {"BrowserHome", "XF86HomePage"},
    {"BrowserRefresh", "XF86Refresh"},
    {"BrowserSearch", "XF86Search"},
    {"BrowserStop", "XF86Stop"},
    {"BrowserFavorites", "XF86Favorites"},
    {"Eject", "XF86Eject"},
    {"Sleep", "XF86Sleep"},
    {"WakeUp", "XF86WakeUp"},
    {"Power", "XF86PowerOff"},
};

// Tries a single letter or digit, then a function key, then the table. The order matters: a lone
// "F" is the letter, so only longer names reach the function key test. Page codes such as "KeyS"
// are not in the table and give nothing; the letter has to come as "S".
std::optional<std::string> key_name(std::string_view token) {
  if (token.size() == 1 && std::isalnum(static_cast<unsigned char>(token[0]))) return lower(token);
  const std::string name = lower(token);
  // The length limit leaves at most two digits, so stoi cannot overflow. "F5" gives 5 and "F05"
  // also becomes "F5", while "F0" and "F25" are refused.
  if (name.size() >= 2 && name[0] == 'f' && name.find_first_not_of("0123456789", 1) == std::string::npos &&
      name.size() <= 3) {
    const int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
    return std::nullopt;
  }
  // Both sides are lowered for the comparison, but the X name is returned as the table spells it:
  // "arrowup" gives "Up". "Backslash" and "IntlRo" share one X name, so their accelerators compare
  // equal.
  for (const auto& [page, x] : kKeyCodes)
    if (name == lower(page)) return std::string(x);
  return std::nullopt;
}

}  // namespace

// The modifier order is fixed, so "Alt+Ctrl+S" and "Ctrl+Alt+S" both give "<Ctrl><Alt>s".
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
  // Runs one step past the end so that the last part is stored too. "Ctrl+Alt+S" is cut at 4, 8
  // and 10, the text's length. Empty text still yields one empty token, so the list is never
  // empty.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '+') {
      tokens.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  Accelerator accelerator;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string name = lower(tokens[i]);
    // Refuses empty text and a leading, trailing or doubled "+". A plus sign therefore cannot
    // stand for a key; the keypad's is written "NumpadAdd".
    if (name.empty()) return std::nullopt;
    // Position alone tells a modifier from the key: "S+Ctrl" fails because "s" is no modifier, and
    // "Ctrl" alone fails because it is no key. A repeated modifier just sets its flag again. A key
    // without modifiers is accepted here; has_command_modifier is the separate test for that.
    if (i + 1 < tokens.size()) {
      if (name == "ctrl" || name == "control")
        accelerator.ctrl = true;
      else if (name == "alt")
        accelerator.alt = true;
      else if (name == "shift")
        accelerator.shift = true;
      else if (name == "super" || name == "meta")
        accelerator.super = true;
      else
        return std::nullopt;
    } else {
      auto key = key_name(tokens[i]);
      if (!key) return std::nullopt;
      accelerator.key = *key;
    }
  }
  return accelerator;
}

}  // namespace tallowin
