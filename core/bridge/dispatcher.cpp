#include "core/bridge/dispatcher.h"

#include <exception>
#include <memory>
#include <string>

#include <asio/post.hpp>

#include "core/bridge/call_json.h"
#include "core/lifecycle/worker_pool.h"

namespace tallowin {
namespace {

constexpr const char* kUnreadable = "Tallowin could not read this call.";

// Turns arguments given as text into JSON values; false when the text does
// not read as JSON.
bool read_json(CallInput& input) {
  if (const auto* body = std::get_if<JsonBody>(&input)) {
    Json args = parse_call_json(body->text);
    if (args.is_discarded()) return false;
    input = std::move(args);
  }
  return true;
}

// A thrown exception becomes the command's failure, in its own words.
Outcome guarded(const std::function<Outcome()>& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return Outcome::Fail(e.what());
  }
}

// Arguments still given as text are for the entry's text handler first.
Outcome run_handler(const CommandEntry& entry, CommandContext& context, CallInput input) {
  return guarded([&]() -> Outcome {
    if (const auto* body = std::get_if<JsonBody>(&input)) {
      if (auto outcome = entry.text_handler(context, body->text)) return std::move(*outcome);
      if (!read_json(input)) return Outcome::Fail(kUnreadable);
      if (auto rejection = check_arguments(entry, input)) return Outcome::Fail(*rejection);
    }
    return entry.handler(context, Arguments(std::move(input)));
  });
}

}  // namespace

// Here complete runs on the worker thread. The Complete that dispatch hands to a starter does its
// own posting to the main thread.
void complete_on_workers(CommandContext& context, Complete complete, std::function<Outcome()> work) {
  asio::post(context.workers.context(),
             [complete = std::move(complete), work = std::move(work)] { complete(guarded(work)); });
}

void Dispatcher::dispatch(std::string_view name, CallInput input, Resolve resolve) {
  const CommandEntry* entry = table_.find(name);
  // A text handler reads its text on its own thread; everything else is
  // read and checked here.
  const bool for_text_handler = entry && entry->text_handler && std::holds_alternative<JsonBody>(input);
  if (!for_text_handler && !read_json(input)) {
    resolve(Outcome::Fail(kUnreadable));
    return;
  }
  if (!entry) {
    resolve(Outcome::Fail("Tallowin has no command named \"" + std::string(name) + "\"."));
    return;
  }
  if (auto rejection = for_text_handler ? std::nullopt : check_arguments(*entry, input)) {
    resolve(Outcome::Fail(*rejection));
    return;
  }
  if (entry->start) {
    // The outcome may come from any thread, and even before start returns:
    // it always reaches `resolve` through the main thread's queue.
    Complete complete = [main_thread = &context_.main_thread, resolve = std::move(resolve)](Outcome outcome) {
      auto shared = std::make_shared<Outcome>(std::move(outcome));
      main_thread->post([resolve, shared] { resolve(std::move(*shared)); });
    };
    try {
      entry->start(context_, Arguments(std::move(input)), complete);
    } catch (const std::exception& e) {
      complete(Outcome::Fail(e.what()));
    }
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
  if (entry->thread == CommandThread::kSerial)
    entry->serial(std::move(task));
  else
    asio::post(context_.workers.context(), std::move(task));
}

}  // namespace tallowin
