#include "commands/command_registry.h"

#include "commands/app_commands.h"

namespace tallowin {

CommandTable build_command_table() {
  CommandTable table;
  add_app_commands(table);
  add_opener_plugin(table);
  return table;
}

}  // namespace tallowin
