/*
 * Registers the page's local chat commands and turns their arguments and results from and to JSON.
 * Most commands run one after another on the runtime's serial line, where they look up the running
 * instance and hand it to a small function; staging and reading files run on the worker pool, and
 * saving a file moves between threads. The instance holder is the state they share. In the other
 * direction, an instance's events go through a queue to the page.
 */
#include "localchat/commands/local_chat_commands.h"

#include <memory>

#include "core/bridge/command_context.h"
#include "core/bridge/dispatcher.h"
#include "core/bridge/page_event_queue.h"
#include "localchat/instance.h"
#include "localchat/messaging/file_transfer.h"
#include "localchat/messaging/messaging.h"
#include "localchat/messaging/retention.h"
#include "localchat/runtime.h"

namespace tallowin::localchat {
namespace {

constexpr const char* kNotRunning = "Local chat is not running.";
constexpr const char* kBadDirectory =
    "Each directory entry needs a userId, publicKey and name as text, and an avatarUrl as text or null.";

// The lock covers only the copy of the pointer. The caller then owns a share of the instance and
// can work with it for long without blocking a start or stop.
std::shared_ptr<Instance> running_instance(InstanceHolder& holder) {
  std::lock_guard guard(holder.lock);
  return holder.running;
}

// Runs `body` with the running instance, or fails when there is none.
template <typename Body>
Outcome with_instance(InstanceHolder& holder, Body&& body) {
  // This local pointer keeps the instance alive until the body returns, even when a stop on
  // another thread clears the holder meanwhile, as can happen to the worker commands.
  auto instance = running_instance(holder);
  if (!instance) return Outcome::Fail(kNotRunning);
  return body(*instance);
}

// One unfit entry refuses the whole list, so a caller never gets a partial directory. An avatarUrl
// that is absent or null leaves the address empty; other fields are ignored.
std::optional<std::vector<DirectoryEntry>> directory_entries(const Json& list) {
  std::vector<DirectoryEntry> entries;
  for (const Json& item : list) {
    if (!item.is_object()) return std::nullopt;
    // The key is looked for first, because reading a missing key from a const JSON object is not
    // allowed.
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
  for (const ChatMessage& message : messages) list.push_back(to_json(message));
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

// Nothing is returned only for a file without a name or type as text; a null replyTo or file
// simply leaves that field empty.
std::optional<OutgoingMessage> outgoing_message(const Arguments& args) {
  OutgoingMessage message{args["chat"], args["id"], args["body"], std::nullopt, std::nullopt};
  if (!args["replyTo"].is_null()) message.reply_to = args["replyTo"].get<std::string>();
  const Json& file = args["file"];
  if (!file.is_null()) {
    // The command's argument rule asks only for an object, so its fields are checked here before
    // they are converted to text.
    if (!file.contains("name") || !file["name"].is_string() || !file.contains("mime") || !file["mime"].is_string())
      return std::nullopt;
    message.file = OutgoingFile{file["name"], file["mime"]};
  }
  return message;
}

// Builds the key under which a typing state waits in the queue. The chat is part of it, so one
// person typing in two chats has two states. Typing events name the person under "userId" and
// messages under "senderId"; both must give the same text, such as "c1\nub", or a message would
// not find the state it has to drop.
std::string typist(const Json& payload, const char* user_key) {
  return payload.value("chat", "") + "\n" + payload.value(user_key, "");
}

// How an instance's event goes to the page. Typing and the peer list are
// signals: only their latest state counts, so however many frames a peer
// sends, the page hears of them a few times a second. A message ends its
// sender's typing, so a typing state of theirs still on its way is moot.
// Everything else goes in order, none dropped.
void to_page(PageEventQueue& page, std::string_view event, const Json& payload) {
  if (event == kTypingEvent) return page.signal(event, typist(payload, "userId"), payload);
  // There is just one peer list, so an empty key is enough for a newer list to take the place of a
  // waiting one.
  if (event == kPeersEvent) return page.signal(event, "", payload);
  // Dropped before the message is queued, so that a waiting typing state cannot show the sender as
  // typing again after the message.
  if (event == kMessageEvent) page.drop(kTypingEvent, typist(payload, "senderId"));
  page.emit(event, payload);
}

// Events reach the page from the main thread, through a queue that holds
// back floods; its intervals are timed on local chat's own threads.
InstanceOptions options_for(CommandContext& ctx, Runtime& runtime) {
  InstanceOptions options;
  // The callable holds the queue, so each start gets a queue of its own, with no signals left from
  // an earlier instance.
  options.emit = [page = PageEventQueue::create(ctx.main_thread, ctx.events, runtime.network(), kPageSignalInterval)](
                     std::string_view event, const Json& payload) { to_page(*page, event, payload); };
  return options;
}

// Finds the file on the worker pool, asks where to save it on the main
// thread (no thread waits while the dialog is open), then copies it on the
// worker pool.
void save_file(InstanceHolder& holder, CommandContext& ctx, const Arguments& args, Complete complete) {
  // The id is copied out of the arguments, because this closure runs later on another thread.
  auto find = [&holder, id = args["id"].get<std::string>()] {
    return with_instance(holder, [&](Instance& instance) {
      auto message = instance.store().message(id);
      if (!message) return Outcome::Fail(message.error());
      // Two levels are checked: the outer one is a failure of the store, the inner one is empty
      // when no message has this id.
      if (!*message) return Outcome::Fail(std::string(kMessageNotHere));
      const ChatMessage& found = **message;
      if (!found.file || !found.file_path) return Outcome::Fail(std::string(kFileNotHere));
      // Only the path and the name travel on. The instance is not held while the dialog is open,
      // so local chat can be stopped meanwhile, and the copy needs nothing but the source file.
      return Outcome::Ok(Json{{"path", *found.file_path}, {"name", found.file->name}});
    });
  };
  auto ask_and_copy = [&ctx, complete](Outcome found) {
    // A failed search ends the command here, before a dialog is shown.
    if (!found.ok()) return complete(std::move(found));
    ctx.main_thread.post([&ctx, complete, file = found.json()] {
      const std::string source = file["path"];
      ctx.dialogs.save_file("Save file", file["name"], std::nullopt,
                            [&ctx, complete, source](std::optional<std::filesystem::path> target) {
                              // No target means that no place was chosen; this is answered with
                              // false and not as a failure, so the page can tell it from a copy
                              // that went wrong.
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
  // Starts the chain and returns without waiting; the answer comes later through complete.
  complete_on_workers(ctx, ask_and_copy, find);
}

// The commands that work on the running instance; each fails with
// kNotRunning when local chat is not running.

Outcome set_directory(Instance& instance, const Arguments& args) {
  // The list is converted completely before the store is touched, so a bad entry leaves the stored
  // directory as it was.
  auto entries = directory_entries(args["entries"]);
  if (!entries) return Outcome::Fail(kBadDirectory);
  return Outcome::From(instance.store().replace_directory(*entries));
}

Outcome peers(Instance& instance, const Arguments&) { return Outcome::Ok(to_json(instance.peers())); }

Outcome avatars(Instance& instance, const Arguments&) {
  auto pictures = instance.store().pictures();
  if (!pictures) return Outcome::Fail(pictures.error());
  Json map = Json::object();
  // The answer is one object keyed by user id, not a list.
  for (const auto& [user_id, address] : *pictures) map[user_id] = address;
  return Outcome::Ok(std::move(map));
}

Outcome chats(Instance& instance, const Arguments&) {
  auto chats = instance.store().chat_list();
  if (!chats) return Outcome::Fail(chats.error());
  Json list = Json::array();
  for (const ChatSummary& summary : *chats) list.push_back(to_json(summary));
  return Outcome::Ok(std::move(list));
}

Outcome messages(Instance& instance, const Arguments& args) {
  auto messages = instance.store().chat_messages(args["chat"]);
  return messages ? Outcome::Ok(messages_json(*messages)) : Outcome::Fail(messages.error());
}

Outcome send(Instance& instance, const Arguments& args) {
  auto message = outgoing_message(args);
  if (!message) return Outcome::Fail("A file needs a name and a type as text.");
  auto sent = send_message(instance, *message);
  return sent ? Outcome::Ok(to_json(*sent)) : Outcome::Fail(sent.error());
}

Outcome set_idle(Instance& instance, const Arguments& args) {
  set_own_idle(instance, args["idle"].get<bool>());
  return Outcome::Ok();
}

Outcome typing(Instance& instance, const Arguments& args) {
  send_typing(instance, args["chat"], args["typing"].get<bool>());
  return Outcome::Ok();
}

Outcome mark_read(Instance& instance, const Arguments& args) {
  return Outcome::From(mark_chat_read(instance, args["chat"]));
}

Outcome delete_messages(Instance& instance, const Arguments& args) {
  auto ids = text_list(args["ids"]);
  if (!ids) return Outcome::Fail("Message ids are text.");
  return Outcome::From(instance.store().delete_messages(*ids));
}

Outcome clear(Instance& instance, const Arguments& args) {
  // The ids are read first and then deleted as in delete_messages. A message stored after that
  // read is not in the list and stays.
  auto ids = instance.store().chat_message_ids(args["chat"]);
  if (!ids) return Outcome::Fail(ids.error());
  return Outcome::From(instance.store().delete_messages(*ids));
}

Outcome auto_delete(Instance& instance, const Arguments& args) {
  auto hours = instance.store().auto_delete_hours(args["chat"]);
  // When the store gives no value the default is answered, so with a running instance this command
  // does not fail.
  return Outcome::Ok(hours ? *hours : kDefaultAutoDeleteHours);
}

Outcome set_auto_delete(Instance& instance, const Arguments& args) {
  auto saved = instance.store().set_auto_delete_hours(args["chat"], args["hours"].get<std::int64_t>());
  // A time that could not be saved returns here, before the sweep, so nothing is swept on account
  // of a setting that was not stored.
  if (!saved) return Outcome::Fail(saved.error());
  sweep_expired(instance);  // a shorter time takes effect at once
  return Outcome::Ok();
}

Outcome set_pinned(Instance& instance, const Arguments& args) {
  // There are three outcomes: an error from the store, false, which is reported as the message
  // being gone, and true for success.
  auto changed = instance.store().set_pinned(args["id"], args["pinned"].get<bool>());
  if (!changed) return Outcome::Fail(changed.error());
  return *changed ? Outcome::Ok() : Outcome::Fail(std::string(kMessageGone));
}

// The file commands may take long (large files), so they run on the worker
// pool, in no particular order with the others. A staged file's call without
// a running instance is refused before its body is looked at.
const RawBodyRule kStagedFile{"x-id", std::string(kBadMessageId), std::string(kNoFileSent), true};

Outcome stage(Instance& instance, const Arguments& args) {
  // The body is checked here, after with_instance has found an instance, so a stopped local chat
  // answers kNotRunning even when the id or the body is wrong as well.
  if (auto rejection = check_raw_body(kStagedFile, "local_chat_stage_file", args.input()))
    return Outcome::Fail(*rejection);
  return Outcome::From(stage_file(instance, args.header("x-id"), args.body()));
}

Outcome file(Instance& instance, const Arguments& args) {
  auto bytes = read_local_file(instance, args["id"]);
  // The bytes are moved into a raw answer, which spares a large file a copy and an encoding as
  // JSON.
  return bytes ? Outcome::Raw(std::move(*bytes)) : Outcome::Fail(bytes.error());
}

}  // namespace

// Handlers keep references to the holder and the runtime. The table owns the runtime, but the
// holder belongs to the caller and must outlive every handler added here.
void add_local_chat_commands(CommandTable& table, InstanceHolder& holder) {
  auto runtime = std::make_shared<Runtime>();
  // Taken before the pointer is moved away. The reference stays valid because the move hands over
  // ownership and leaves the Runtime object where it is.
  Runtime& line = *runtime;
  table.hold(std::move(runtime));
  // The start, the stop and every command of the page's conversation run on
  // local chat's serial line, in the order sent.
  const SerialQueue serial = [&line](std::function<void()> task) { line.run_in_order(std::move(task)); };
  // Commands added through this helper share one serial queue, so a message sent after
  // local_chat_start finds the start already done.
  auto in_order = [&](const char* name, std::vector<ArgRule> args, CommandHandler handler) {
    table.add({.name = name,
               .thread = CommandThread::kSerial,
               .args = std::move(args),
               .handler = std::move(handler),
               .serial = serial});
  };
  // Wraps a plain function as a handler. The instance is looked up at each call and not when the
  // command is added, so the same handler serves one instance after another. The function pointer
  // is captured by value, since the parameter is gone by the time the handler runs.
  auto on_instance = [&holder](Outcome (*body)(Instance&, const Arguments&)) -> CommandHandler {
    return [&holder, body](CommandContext&, const Arguments& args) {
      return with_instance(holder, [&](Instance& instance) { return body(instance, args); });
    };
  };
  const ArgRule chat{"chat", ArgType::kString};
  const ArgRule id{"id", ArgType::kString};

  in_order("local_chat_start", {{"userId", ArgType::kString}, {"name", ArgType::kString}},
           [&line, &holder](CommandContext& ctx, const Arguments& args) {
             // The text answered on success is the user's public key, which directory entries
             // carry as publicKey.
             auto key = line.start(holder, args["userId"].get<std::string>(), args["name"].get<std::string>(),
                                   options_for(ctx, line));
             return key ? Outcome::Ok(*key) : Outcome::Fail(key.error());
           });
  // Does not go through on_instance, so a stop is answered with success even when nothing is
  // running.
  in_order("local_chat_stop", {}, [&holder](CommandContext&, const Arguments&) {
    stop_local_chat(holder);
    return Outcome::Ok();
  });
  in_order("local_chat_set_directory", {{"entries", ArgType::kArray}}, on_instance(set_directory));
  in_order("local_chat_peers", {}, on_instance(peers));
  in_order("local_chat_avatars", {}, on_instance(avatars));
  in_order("local_chat_chats", {}, on_instance(chats));
  in_order("local_chat_messages", {chat}, on_instance(messages));
  in_order(
      "local_chat_send",
      {chat, id, {"body", ArgType::kString}, {"replyTo", ArgType::kString, true}, {"file", ArgType::kObject, true}},
      on_instance(send));
  in_order("local_chat_set_idle", {{"idle", ArgType::kBoolean}}, on_instance(set_idle));
  in_order("local_chat_typing", {chat, {"typing", ArgType::kBoolean}}, on_instance(typing));
  in_order("local_chat_mark_read", {chat}, on_instance(mark_read));
  in_order("local_chat_delete_messages", {{"ids", ArgType::kArray}}, on_instance(delete_messages));
  in_order("local_chat_clear", {chat}, on_instance(clear));
  in_order("local_chat_auto_delete", {chat}, on_instance(auto_delete));
  // The chat and the time are checked before the instance is looked for.
  in_order("local_chat_set_auto_delete", {chat, {"hours", ArgType::kUInt32}},
           [set = on_instance(set_auto_delete)](CommandContext& ctx, const Arguments& args) {
             // Both checks come before set looks for the instance, so a bad chat or time gets its
             // own message even while local chat is stopped. The limit itself is allowed; the
             // first refused value is kMaxAutoDeleteHours + 1. Reading the hours as 64 bits holds
             // every unsigned 32-bit value without wrapping.
             if (!is_valid_chat(args["chat"].get<std::string>())) return Outcome::Fail(std::string(kBadChat));
             if (args["hours"].get<std::int64_t>() > kMaxAutoDeleteHours)
               return Outcome::Fail(std::string(kBadAutoDelete));
             return set(ctx, args);
           });
  in_order("local_chat_set_pinned", {id, {"pinned", ArgType::kBoolean}}, on_instance(set_pinned));

  // The same rule is given to the table and used again in stage, so both must keep naming the
  // "x-id" header that stage reads.
  table.add({.name = "local_chat_stage_file",
             .thread = CommandThread::kWorker,
             .raw = kStagedFile,
             .handler = on_instance(stage)});
  table.add({.name = "local_chat_file", .thread = CommandThread::kWorker, .args = {id}, .handler = on_instance(file)});
  // Uses start instead of handler because the answer is not ready when the call returns: it waits
  // for a dialog and a copy. The main thread only hands the search to the worker pool here.
  table.add({.name = "local_chat_save_file",
             .thread = CommandThread::kMain,
             .args = {id},
             .start = [&holder](CommandContext& ctx, const Arguments& args, Complete complete) {
               save_file(holder, ctx, args, std::move(complete));
             }});
}

}  // namespace tallowin::localchat
