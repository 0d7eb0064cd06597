// The start-up settings and the open shortcut: their commands, and what
// start-up does with them.
#pragma once

#include "core/bridge/command_table.h"
#include "core/platform/global_shortcuts.h"
#include "core/platform/launch_at_login.h"
#include "core/settings/settings_files.h"

namespace tallowin {

void add_settings_commands(CommandTable& table);

// Registers the saved shortcut; a text that does not parse, or a shortcut
// another program holds, is passed over silently.
void register_saved_shortcut(GlobalShortcuts& shortcuts);

// Start-up: reads the settings, makes the launch-at-login entry match them
// (errors ignored), registers the saved shortcut, and returns the settings.
StartupSettings apply_startup_settings(LaunchAtLogin& launch, GlobalShortcuts& shortcuts);

}  // namespace tallowin
