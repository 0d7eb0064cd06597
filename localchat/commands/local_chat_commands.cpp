#include "localchat/commands/local_chat_commands.h"

#include <memory>

#include "core/bridge/command_context.h"
#include "core/bridge/dispatcher.h"
#include "localchat/instance.h"
#include "localchat/runtime.h"
#include "localchat/messaging/file_transfer.h"
#include "localchat/messaging/messaging.h"
#include "localchat/messaging/retention.h"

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

Json messages_json(const std::vector<ChatMessage>& messages) {
  Json list = Json::array();
  for (const ChatMessage& message : messages) list.push_back(Json(to_json(message)));
  return list;
}

std::optional<std::vector<std::string>> text_list(const Json& list) {
  std::vector<std::string> texts;
  for (const Json& item : list) {
    if (!item.is_string()) return std::nullopt;
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

std::optional<OutgoingMessage> outgoing_message(const Arguments& args) {
  OutgoingMessage message{args["chat"], args["id"], args["body"], std::nullopt, std::nullopt};
  if (!args["replyTo"].is_null()) message.reply_to = args["replyTo"].get<std::string>();
  const Json& file = args["file"];
  if (!file.is_null()) {
    if (!file.contains("name") || !file["name"].is_string() || !file.contains("mime") ||
        !file["mime"].is_string())
      return std::nullopt;
    message.file = OutgoingFile{file["name"], file["mime"]};
  }
  return message;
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

// Adds commands that run one at a time, in the order the page sent them,
// on local chat's own serial line.
class InOrder {
 public:
  InOrder(CommandTable& table, Runtime& runtime)
      : table_(table), serial_([&runtime](std::function<void()> task) { runtime.run_in_order(std::move(task)); }) {}
  void add(CommandEntry entry) {
    entry.thread = CommandThread::kSerial;
    entry.serial = serial_;
    table_.add(std::move(entry));
  }

 private:
  CommandTable& table_;
  const SerialQueue serial_;
};

void add_message_commands(InOrder& in_order) {
  const ArgRule chat{"chat", ArgType::kString};
  in_order.add({.name = "local_chat_chats", .handler = [](CommandContext& ctx, const Arguments&) {
                  return with_instance(ctx, [](Instance& instance) {
                    auto chats = instance.store().chat_list();
                    if (!chats) return Outcome::Fail(chats.error());
                    Json list = Json::array();
                    for (const ChatSummary& summary : *chats) list.push_back(Json(to_json(summary)));
                    return Outcome::Ok(std::move(list));
                  });
                }});
  in_order.add({.name = "local_chat_messages",
                .args = {chat},
                .handler = [](CommandContext& ctx, const Arguments& args) {
                  return with_instance(ctx, [&](Instance& instance) {
                    auto messages = instance.store().chat_messages(args["chat"]);
                    return messages ? Outcome::Ok(messages_json(*messages)) : Outcome::Fail(messages.error());
                  });
                }});
  in_order.add({.name = "local_chat_send",
                .args = {chat,
                         {"id", ArgType::kString},
                         {"body", ArgType::kString},
                         {"replyTo", ArgType::kString, true},
                         {"file", ArgType::kObject, true}},
                .handler = [](CommandContext& ctx, const Arguments& args) {
                  return with_instance(ctx, [&](Instance& instance) {
                    auto message = outgoing_message(args);
                    if (!message) return Outcome::Fail("A file needs a name and a type as text.");
                    auto sent = send_message(instance, *message);
                    return sent ? Outcome::Ok(Json(to_json(*sent))) : Outcome::Fail(sent.error());
                  });
                }});
  in_order.add({.name = "local_chat_set_idle",
                .args = {{"idle", ArgType::kBoolean}},
                .handler = [](CommandContext& ctx, const Arguments& args) {
                  return with_instance(ctx, [&](Instance& instance) {
                    set_own_idle(instance, args["idle"].get<bool>());
                    return Outcome::Ok();
                  });
                }});
  in_order.add({.name = "local_chat_typing",
                .args = {chat, {"typing", ArgType::kBoolean}},
                .handler = [](CommandContext& ctx, const Arguments& args) {
                  return with_instance(ctx, [&](Instance& instance) {
                    send_typing(instance, args["chat"], args["typing"].get<bool>());
                    return Outcome::Ok();
                  });
                }});
  in_order.add({.name = "local_chat_mark_read",
                .args = {chat},
                .handler = [](CommandContext& ctx, const Arguments& args) {
                  return with_instance(ctx, [&](Instance& instance) {
                    return Outcome::From(mark_chat_read(instance, args["chat"]));
                  });
                }});
  in_order.add({.name = "local_chat_delete_messages",
                .args = {{"ids", ArgType::kArray}},
                .handler = [](CommandContext& ctx, const Arguments& args) {
                  return with_instance(ctx, [&](Instance& instance) {
                    auto ids = text_list(args["ids"]);
                    if (!ids) return Outcome::Fail("Message ids are text.");
                    return Outcome::From(instance.store().delete_messages(*ids));
                  });
                }});
  in_order.add({.name = "local_chat_clear",
                .args = {chat},
                .handler = [](CommandContext& ctx, const Arguments& args) {
                  return with_instance(ctx, [&](Instance& instance) {
                    auto ids = instance.store().chat_message_ids(args["chat"]);
                    if (!ids) return Outcome::Fail(ids.error());
                    return Outcome::From(instance.store().delete_messages(*ids));
                  });
                }});
}

// Finds the file on the worker pool, asks where to save it on the main
// thread (no thread waits while the dialog is open), then copies it on the
// worker pool.
void save_file(CommandContext& ctx, const Arguments& args, Complete complete) {
  auto find = [&ctx, id = args["id"].get<std::string>()] {
    return with_instance(ctx, [&](Instance& instance) {
      auto message = instance.store().message(id);
      if (!message) return Outcome::Fail(message.error());
      if (!*message) return Outcome::Fail(std::string(kMessageNotHere));
      const ChatMessage& found = **message;
      if (!found.file || !found.file_path) return Outcome::Fail(std::string(kFileNotHere));
      return Outcome::Ok(Json{{"path", *found.file_path}, {"name", found.file->name}});
    });
  };
  auto ask_and_copy = [&ctx, complete](Outcome found) {
    if (!found.ok()) return complete(std::move(found));
    ctx.main_thread.post([&ctx, complete, file = found.json()] {
      const std::string source = file["path"];
      ctx.dialogs.save_file("Save file", file["name"], std::nullopt,
                            [&ctx, complete, source](std::optional<std::filesystem::path> target) {
                              if (!target) return complete(Outcome::Ok(false));
                              complete_on_workers(ctx, complete, [source, target = *target] {
                                std::error_code error;
                                std::filesystem::copy_file(source, target,
                                                           std::filesystem::copy_options::overwrite_existing, error);
                                return error ? Outcome::Fail(error.message()) : Outcome::Ok(true);
                              });
                            });
    });
  };
  complete_on_workers(ctx, ask_and_copy, find);
}

// These may take long (large files), so they run on the worker pool, in no
// particular order with the others.
void add_file_commands(CommandTable& table) {
  const auto worker = CommandThread::kWorker;
  const ArgRule id{"id", ArgType::kString};
  // A call without a running instance is refused before its body is looked at.
  const RawBodyRule staged{"x-id", std::string(kBadMessageId), std::string(kNoFileSent), true};
  table.add({.name = "local_chat_stage_file",
             .thread = worker,
             .raw = staged,
             .handler = [staged](CommandContext& ctx, const Arguments& args) {
               return with_instance(ctx, [&](Instance& instance) {
                 if (auto rejection = check_raw_body(staged, "local_chat_stage_file", args.input()))
                   return Outcome::Fail(*rejection);
                 return Outcome::From(stage_file(instance, args.header("x-id"), args.body()));
               });
             }});
  table.add({.name = "local_chat_file",
             .thread = worker,
             .args = {id},
             .handler = [](CommandContext& ctx, const Arguments& args) {
               return with_instance(ctx, [&](Instance& instance) {
                 auto bytes = read_local_file(instance, args["id"]);
                 return bytes ? Outcome::Raw(std::move(*bytes)) : Outcome::Fail(bytes.error());
               });
             }});
  table.add({.name = "local_chat_save_file",
             .thread = CommandThread::kMain,
             .args = {id},
             .start = save_file});
}

void add_retention_commands(InOrder& in_order) {
  const ArgRule chat{"chat", ArgType::kString};
  in_order.add({.name = "local_chat_auto_delete",
                .args = {chat},
                .handler = [](CommandContext& ctx, const Arguments& args) {
                  return with_instance(ctx, [&](Instance& instance) {
                    auto hours = instance.store().auto_delete_hours(args["chat"]);
                    return Outcome::Ok(hours ? *hours : kDefaultAutoDeleteHours);
                  });
                }});
  in_order.add({.name = "local_chat_set_auto_delete",
                .args = {chat, {"hours", ArgType::kUInt32}},
                .handler = [](CommandContext& ctx, const Arguments& args) {
                  const std::string chat_id = args["chat"];
                  const auto hours = args["hours"].get<std::int64_t>();
                  if (!is_valid_chat(chat_id)) return Outcome::Fail(std::string(kBadChat));
                  if (hours > kMaxAutoDeleteHours) return Outcome::Fail(std::string(kBadAutoDelete));
                  return with_instance(ctx, [&](Instance& instance) {
                    auto saved = instance.store().set_auto_delete_hours(chat_id, hours);
                    if (!saved) return Outcome::Fail(saved.error());
                    sweep_expired(instance);  // a shorter time takes effect at once
                    return Outcome::Ok();
                  });
                }});
  in_order.add({.name = "local_chat_set_pinned",
                .args = {{"id", ArgType::kString}, {"pinned", ArgType::kBoolean}},
                .handler = [](CommandContext& ctx, const Arguments& args) {
                  return with_instance(ctx, [&](Instance& instance) {
                    auto changed = instance.store().set_pinned(args["id"], args["pinned"].get<bool>());
                    if (!changed) return Outcome::Fail(changed.error());
                    return *changed ? Outcome::Ok() : Outcome::Fail(std::string(kMessageGone));
                  });
                }});
}

}  // namespace

void add_local_chat_commands(CommandTable& table) {
  auto runtime = std::make_shared<Runtime>();
  Runtime& line = *runtime;
  table.hold(std::move(runtime));
  InOrder in_order(table, line);
  in_order.add({.name = "local_chat_start",
                .args = {{"userId", ArgType::kString}, {"name", ArgType::kString}},
                .handler = [&line](CommandContext& ctx, const Arguments& args) {
                  auto key = line.start(ctx.state.local_chat, args["userId"].get<std::string>(),
                                        args["name"].get<std::string>(), options_for(ctx));
                  return key ? Outcome::Ok(*key) : Outcome::Fail(key.error());
                }});
  in_order.add({.name = "local_chat_stop",
                .handler = [](CommandContext& ctx, const Arguments&) {
                  stop_local_chat(ctx.state.local_chat);
                  return Outcome::Ok();
                }});
  in_order.add({.name = "local_chat_set_directory",
                .args = {{"entries", ArgType::kArray}},
                .handler = [](CommandContext& ctx, const Arguments& args) {
                  return with_instance(ctx, [&](Instance& instance) {
                    auto entries = directory_entries(args["entries"]);
                    if (!entries) return Outcome::Fail(kBadDirectory);
                    return Outcome::From(instance.store().replace_directory(*entries));
                  });
                }});
  in_order.add({.name = "local_chat_peers",
                .handler = [](CommandContext& ctx, const Arguments&) {
                  return with_instance(ctx, [](Instance& instance) {
                    return Outcome::Ok(Json(to_json(instance.peers())));
                  });
                }});
  in_order.add({.name = "local_chat_avatars",
                .handler = [](CommandContext& ctx, const Arguments&) {
                  return with_instance(ctx, [](Instance& instance) {
                    auto pictures = instance.store().pictures();
                    if (!pictures) return Outcome::Fail(pictures.error());
                    Json map = Json::object();
                    for (const auto& [user_id, address] : *pictures) map[user_id] = address;
                    return Outcome::Ok(std::move(map));
                  });
                }});
  add_message_commands(in_order);
  add_file_commands(table);
  add_retention_commands(in_order);
}

}  // namespace tallowin::localchat
