// Commands of the application itself, and the shell's own plug-in commands.
#pragma once

#include "core/bridge/command_table.h"

namespace tallowin {

// idle_seconds, quit_app.
void add_app_commands(CommandTable& table);

// "plugin:opener|open_url": opens a web or e-mail link in the user's browser.
void add_opener_plugin(CommandTable& table);

// "plugin:window|…": minimize, toggle_maximize, is_maximized, start_dragging
// and close, for the title bar the page draws.
void add_window_plugin(CommandTable& table);

}  // namespace tallowin
