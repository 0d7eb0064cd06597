/*
 * Registers the command that stores the page's beat; the handler shares ownership of the record,
 * so it cannot outlive it.
 */
#include "resilience/watchdog_commands.h"

#include "core/bridge/command_context.h"

namespace tallowin::resilience {

void add_watchdog_commands(CommandTable& table, std::shared_ptr<WatchdogRecord> record) {
  table.add(
      {.name = "watchdog_beat", .thread = CommandThread::kMain, .handler = [record](CommandContext&, const Arguments&) {
         record->page_beat_ms = record->now_ms();
         return Outcome::Ok();
       }});
}

}  // namespace tallowin::resilience
