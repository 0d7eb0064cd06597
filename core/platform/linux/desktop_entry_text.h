// Values written into desktop entry files (menu and autostart entries), by the
// escaping and quoting rules of the Desktop Entry Specification.
#pragma once

#include <string>
#include <string_view>

namespace tallowin {

// A value of type string: backslash, newline, tab and carriage return become
// \\, \n, \t and \r, so any text stays on its one line.
std::string desktop_string(std::string_view text);

// One argument of an Exec line: quoted as a command-line argument (", `, $ and
// \ take a backslash, % is doubled), then escaped as a string value.
std::string desktop_exec_argument(std::string_view argument);

}  // namespace tallowin
