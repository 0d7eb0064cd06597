// The recording commands: the recordings store and the speaker capture.
#pragma once

#include "core/bridge/command_table.h"

namespace tallowin::capture {

void add_capture_commands(CommandTable& table);

}  // namespace tallowin::capture
