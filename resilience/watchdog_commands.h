// watchdog_beat: the page's heartbeat, called every 5 s.
#pragma once

#include "core/bridge/command_table.h"

namespace tallowin::resilience {

void add_watchdog_commands(CommandTable& table);

}  // namespace tallowin::resilience
