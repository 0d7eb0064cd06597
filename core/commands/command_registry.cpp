/*
 * Builds one table by passing the same CommandTable to each area's add function in turn, and
 * returns it by value. Each call makes a new table, and commands are in it only if their add
 * function is called here.
 */
#include "core/commands/command_registry.h"

#include "capture/capture_commands.h"
#include "core/commands/app_commands.h"
#include "core/commands/desktop_commands.h"
#include "core/commands/update_commands.h"
#include "core/commands/settings_commands.h"
#include "localchat/commands/local_chat_commands.h"
#include "vault/vault_commands.h"
#include "resilience/watchdog_commands.h"

namespace tallowin {

CommandTable build_command_table() {
  CommandTable table;
  // The calls down to add_update_commands are the same six that add_core_commands makes; a group
  // added to one list does not appear in the other.
  add_app_commands(table);
  add_opener_plugin(table);
  add_window_plugin(table);
  add_settings_commands(table);
  add_desktop_commands(table);
  add_update_commands(table);
  capture::add_capture_commands(table);
  resilience::add_watchdog_commands(table);
  vault::add_vault_commands(table);
  localchat::add_local_chat_commands(table);
  return table;
}

}  // namespace tallowin
