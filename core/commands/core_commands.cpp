/*
 * Adds six groups of commands to a table the caller owns, so the caller can add more groups to the
 * same table before or after.
 */
#include "core/commands/core_commands.h"

#include "core/commands/app_commands.h"
#include "core/commands/desktop_commands.h"
#include "core/commands/settings_commands.h"
#include "core/commands/update_commands.h"

namespace tallowin {

void add_core_commands(CommandTable& table) {
  add_app_commands(table);
  add_opener_plugin(table);
  add_window_plugin(table);
  add_settings_commands(table);
  add_desktop_commands(table);
  add_update_commands(table);
}

}  // namespace tallowin
