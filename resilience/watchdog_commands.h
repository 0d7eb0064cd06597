// watchdog_beat: the page's heartbeat, called every 5 s, kept in `record`.
#pragma once

#include <memory>

#include "core/bridge/command_table.h"
#include "resilience/watchdog_record.h"

namespace tallowin::resilience {

void add_watchdog_commands(CommandTable& table, std::shared_ptr<WatchdogRecord> record);

}  // namespace tallowin::resilience
