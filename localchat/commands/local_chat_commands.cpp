#include "commands/local_chat_commands.h"

#include <memory>

#include "bridge/command_context.h"
#include "instance.h"
#include "lifecycle/worker_pool.h"

namespace tallowin::localchat {
namespace {

constexpr const char* kNotRunning = "Local chat is not running.";
constexpr const char* kBadDirectory =
    "Each directory entry needs a userId, publicKey and name as text, and an avatarUrl as text or null.";

std::shared_ptr<Instance> running_instance(LocalChat& holder) {
  std::lock_guard guard(holder.lock);
  return holder.running;
}

// Runs `body` with the running instance, or fails when there is none.
template <typename Body>
Outcome with_instance(CommandContext& ctx, Body&& body) {
  auto instance = running_instance(ctx.state.local_chat);
  if (!instance) return Outcome::Fail(kNotRunning);
  return body(*instance);
}

std::optional<std::vector<DirectoryEntry>> directory_entries(const Json& list) {
  std::vector<DirectoryEntry> entries;
  for (const Json& item : list) {
    if (!item.is_object()) return std::nullopt;
    const auto text = [&](const char* key) { return item.contains(key) && item[key].is_string(); };
    if (!text("userId") || !text("publicKey") || !text("name")) return std::nullopt;
    DirectoryEntry entry{item["userId"], item["publicKey"], item["name"], std::nullopt};
    if (item.contains("avatarUrl") && !item["avatarUrl"].is_null()) {
      if (!item["avatarUrl"].is_string()) return std::nullopt;
      entry.avatar_url = item["avatarUrl"].get<std::string>();
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Events reach the page from the main thread.
InstanceOptions options_for(CommandContext& ctx) {
  InstanceOptions options;
  options.emit = [&main_thread = ctx.main_thread, &events = ctx.events](
                     std::string_view event, const nlohmann::json& payload) {
    main_thread.post([&events, event = std::string(event), payload = Json(payload)] {
      events.emit(event, payload);
    });
  };
  return options;
}

}  // namespace

void add_local_chat_commands(CommandTable& table) {
  const auto worker = CommandThread::kWorker;
  table.add({.name = "local_chat_start",
             .thread = worker,
             .args = {{"userId", ArgType::kString}, {"name", ArgType::kString}},
             .handler = [](CommandContext& ctx, const Arguments& args) {
               auto key = start_local_chat(ctx.state.local_chat, ctx.workers.context(),
                                           args["userId"].get<std::string>(),
                                           args["name"].get<std::string>(), options_for(ctx));
               return key ? Outcome::Ok(*key) : Outcome::Fail(key.error());
             }});
  table.add({.name = "local_chat_stop",
             .thread = worker,
             .handler = [](CommandContext& ctx, const Arguments&) {
               stop_local_chat(ctx.state.local_chat);
               return Outcome::Ok();
             }});
  table.add({.name = "local_chat_set_directory",
             .thread = worker,
             .args = {{"entries", ArgType::kArray}},
             .handler = [](CommandContext& ctx, const Arguments& args) {
               return with_instance(ctx, [&](Instance& instance) {
                 auto entries = directory_entries(args["entries"]);
                 if (!entries) return Outcome::Fail(kBadDirectory);
                 auto replaced = instance.store().replace_directory(*entries);
                 return replaced ? Outcome::Ok() : Outcome::Fail(replaced.error());
               });
             }});
  table.add({.name = "local_chat_peers",
             .thread = worker,
             .handler = [](CommandContext& ctx, const Arguments&) {
               return with_instance(ctx, [](Instance& instance) {
                 return Outcome::Ok(Json(to_json(instance.peers())));
               });
             }});
  table.add({.name = "local_chat_avatars",
             .thread = worker,
             .handler = [](CommandContext& ctx, const Arguments&) {
               return with_instance(ctx, [](Instance& instance) {
                 auto pictures = instance.store().pictures();
                 if (!pictures) return Outcome::Fail(pictures.error());
                 Json map = Json::object();
                 for (const auto& [user_id, address] : *pictures) map[user_id] = address;
                 return Outcome::Ok(std::move(map));
               });
             }});
}

}  // namespace tallowin::localchat
