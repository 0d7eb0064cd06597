// The tray badge, desktop notifications and the close guard: set_tray_badge,
// notify and set_unsaved_changes.
#pragma once

#include "core/bridge/command_table.h"

namespace tallowin {

void add_desktop_commands(CommandTable& table);

}  // namespace tallowin
