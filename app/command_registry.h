// Every command the page can call, as one table: the core's and each
// subsystem's, with the state the subsystems' commands share.
#pragma once

#include <memory>

#include "capture/capture_state.h"
#include "core/bridge/command_table.h"
#include "localchat/instance_holder.h"
#include "resilience/watchdog_record.h"

namespace tallowin {

// Lives for the whole program, made before the table and outliving it.
struct SubsystemState {
  localchat::InstanceHolder local_chat;
  capture::Capture capture;
  std::shared_ptr<resilience::WatchdogRecord> watchdog = std::make_shared<resilience::WatchdogRecord>();
};

CommandTable build_command_table(SubsystemState& state);

}  // namespace tallowin
