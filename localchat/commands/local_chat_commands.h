// The local chat commands of the command table.
#pragma once

#include "bridge/command_table.h"

namespace tallowin::localchat {

void add_local_chat_commands(CommandTable& table);

}  // namespace tallowin::localchat
