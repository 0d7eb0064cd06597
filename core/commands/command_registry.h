// Every command the page can call, as one table.
#pragma once

#include "core/bridge/command_table.h"

namespace tallowin {

CommandTable build_command_table();

}  // namespace tallowin
