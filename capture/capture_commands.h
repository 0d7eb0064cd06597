// The recording commands: the recordings store and the speaker capture,
// sharing `state` for the life of the table.
#pragma once

#include "capture/capture_state.h"
#include "core/bridge/command_table.h"

namespace tallowin::capture {

void add_capture_commands(CommandTable& table, Capture& state);

}  // namespace tallowin::capture
