// The updater and process plug-ins' commands:
//   "plugin:updater|check"                 → null, or {version, currentVersion, notes, pubDate}
//   "plugin:updater|download_and_install"  {onEvent: channel} → null once installed; the channel
//        gets {"event":"Started","data":{"contentLength":n|null}} and then
//        {"event":"Progress","data":{"chunkLength":n}} for every piece, as JSON text
//   "plugin:process|restart"               → null; starts the installed program again and exits
#pragma once

#include "core/bridge/command_table.h"

namespace tallowin {

void add_update_commands(CommandTable& table);

}  // namespace tallowin
