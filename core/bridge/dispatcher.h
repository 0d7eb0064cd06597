// Routes one call from the page to its command and hands back its outcome.
#pragma once

#include <functional>
#include <string_view>

#include "core/bridge/command_context.h"
#include "core/bridge/command_table.h"

namespace tallowin {

using Resolve = std::function<void(Outcome)>;

// Runs `work` on the worker pool and completes with its outcome; for started
// commands whose next step reads or writes files.
void complete_on_workers(CommandContext& context, Complete complete, std::function<Outcome()> work);

class Dispatcher {
 public:
  // `table` and `context` must outlive the dispatcher.
  Dispatcher(const CommandTable& table, CommandContext& context) : table_(table), context_(context) {}

  // Called on the main thread. Main commands run at once; worker commands run
  // on the worker pool; serial commands on their entry's serial queue;
  // started commands begin at once and finish whenever they complete.
  // `resolve` is called exactly once, on the main thread.
  // Unknown names and bad arguments are rejected before any handler runs.
  void dispatch(std::string_view name, CallInput input, Resolve resolve);

 private:
  const CommandTable& table_;
  CommandContext& context_;
};

}  // namespace tallowin
