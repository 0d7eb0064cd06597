/*
 * Fills one table by passing it to each subsystem in turn. Capture, watchdog and local chat also
 * get their own part of the state; core and vault get only the table.
 */
#include "app/command_registry.h"

#include "capture/capture_commands.h"
#include "core/commands/core_commands.h"
#include "localchat/commands/local_chat_commands.h"
#include "resilience/watchdog_commands.h"
#include "vault/vault_commands.h"

namespace tallowin {

CommandTable build_command_table(SubsystemState& state) {
  CommandTable table;
  add_core_commands(table);
  capture::add_capture_commands(table, state.capture);
  resilience::add_watchdog_commands(table, state.watchdog);
  vault::add_vault_commands(table);
  localchat::add_local_chat_commands(table, state.local_chat);
  return table;
}

}  // namespace tallowin
