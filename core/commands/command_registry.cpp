/*
 * Builds the full table by handing one instance to each subsystem's add function in turn.
 */
#include "commands/command_registry.h"

#include "capture_commands.h"
#include "commands/app_commands.h"
#include "commands/desktop_commands.h"
#include "commands/update_commands.h"
#include "commands/settings_commands.h"
#include "commands/local_chat_commands.h"
#include "vault_commands.h"
#include "watchdog_commands.h"

namespace tallowin {

CommandTable build_command_table() {
  CommandTable table;
  // Lookup and listing go by name, not by the order of these calls. A name added twice aborts the
  // program during this build.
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
