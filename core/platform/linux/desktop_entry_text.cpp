/*
 * Escapes text character by character in two layers: an Exec argument is quoted first, and the
 * result then passes through the string escaping.
 */
#include "core/platform/linux/desktop_entry_text.h"

namespace tallowin {

std::string desktop_string(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string desktop_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // Doubles the backslashes the quoting added: $ became \$ above and ends as \\$.
  return desktop_string(quoted);
}

}  // namespace tallowin
