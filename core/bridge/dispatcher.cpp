#include "bridge/dispatcher.h"

#include <exception>
#include <memory>
#include <string>

#include <asio/post.hpp>

#include "lifecycle/worker_pool.h"

namespace tallowin {
namespace {

Outcome run_handler(const CommandEntry& entry, CommandContext& context, CallInput input) {
  try {
    return entry.handler(context, Arguments(std::move(input)));
  } catch (const std::exception& e) {
    return Outcome::Fail(e.what());
  }
}

}  // namespace

void Dispatcher::dispatch(std::string_view name, CallInput input, Resolve resolve) {
  const CommandEntry* entry = table_.find(name);
  if (!entry) {
    resolve(Outcome::Fail("Tallowin has no command named \"" + std::string(name) + "\"."));
    return;
  }
  if (auto rejection = check_arguments(*entry, input)) {
    resolve(Outcome::Fail(*rejection));
    return;
  }
  if (entry->thread == CommandThread::kMain) {
    resolve(run_handler(*entry, context_, std::move(input)));
    return;
  }
  auto shared_input = std::make_shared<CallInput>(std::move(input));
  auto task = [this, entry, shared_input, resolve = std::move(resolve)] {
    auto outcome = std::make_shared<Outcome>(run_handler(*entry, context_, std::move(*shared_input)));
    context_.main_thread.post([resolve, outcome] { resolve(std::move(*outcome)); });
  };
  if (entry->thread == CommandThread::kSerial) entry->serial(std::move(task));
  else asio::post(context_.workers.context(), std::move(task));
}

}  // namespace tallowin
