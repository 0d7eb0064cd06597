// The local chat commands of the command table. The table also holds what
// they run on (runtime.h): the start, the stop and every command of the
// page's conversation run in the order sent on local chat's serial line;
// the file commands do their long work (reading, staging, copying a saved
// file) on the worker pool. `holder` keeps the running instance and must
// outlive the table.
#pragma once

#include <chrono>

#include "core/bridge/command_table.h"
#include "localchat/instance_holder.h"

namespace tallowin::localchat {

// Signals that only carry the latest state reach the page at most once per
// this interval: someone's typing in a chat, and the peer list.
inline constexpr std::chrono::milliseconds kPageSignalInterval{250};

void add_local_chat_commands(CommandTable& table, InstanceHolder& holder);

}  // namespace tallowin::localchat
