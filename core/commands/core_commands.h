// The core's own commands: the program, opener and window plugins,
// settings, the desktop (tray, badge, notifications) and updates.
#pragma once

#include "core/bridge/command_table.h"

namespace tallowin {

void add_core_commands(CommandTable& table);

}  // namespace tallowin
