// The local chat commands of the command table. The table also holds what
// they run on (runtime.h): the start, the stop and every command of the
// page's conversation run in the order sent on local chat's serial line;
// the file commands do their long work (reading, staging, copying a saved
// file) on the worker pool. `holder` keeps the running instance and must
// outlive the table.
#pragma once

#include "core/bridge/command_table.h"
#include "localchat/instance_holder.h"

namespace tallowin::localchat {

void add_local_chat_commands(CommandTable& table, InstanceHolder& holder);

}  // namespace tallowin::localchat
