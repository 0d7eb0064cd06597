/*
 * Stores commands by name and checks a call's input against the entry it names. Mistakes in
 * registration abort the process, while mistakes in a call come back as a sentence. The rules that
 * check_arguments() enforces are also what describe_commands() writes out, so both follow from the
 * same entry.
 */
#include "core/bridge/command_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tallowin {
namespace {

bool has_type(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::kString:
      return value.is_string();
    case ArgType::kBoolean:
      return value.is_boolean();
    case ArgType::kUInt32:
      // The JSON library stores integers as signed or unsigned, so both forms are range-checked. A
      // float such as 5.0 is refused even though it is whole.
      if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
      return value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
             value.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
    case ArgType::kNumber:
      return value.is_number();
    case ArgType::kObject:
      return value.is_object();
    case ArgType::kArray:
      return value.is_array();
    case ArgType::kAny:
      return true;
  }
  return false;
}

std::string_view type_words(ArgType type) {
  switch (type) {
    case ArgType::kString:
      return "text";
    case ArgType::kBoolean:
      return "true or false";
    case ArgType::kUInt32:
      return "a whole number from 0 to 4294967295";
    case ArgType::kNumber:
      return "a number";
    case ArgType::kObject:
      return "an object";
    case ArgType::kArray:
      return "a list";
    case ArgType::kAny:
      return "a value";
  }
  return "a value";
}

}  // namespace

// The shared static null lets a missing key return a reference that stays valid. Input that is not
// JSON makes object() throw.
const Json& Arguments::operator[](std::string_view key) const {
  static const Json kNull = nullptr;
  const Json& args = object();
  auto it = args.find(key);
  return it == args.end() ? kNull : *it;
}

void CommandTable::add(CommandEntry entry) {
  // Copied first, because the entry is moved into the map and the messages below still need its
  // name.
  std::string name = entry.name;
  // Equal truth values mean both or neither were given. A text handler needs an ordinary handler
  // as well, since it may decline a call and leave it to that one.
  if (static_cast<bool>(entry.handler) == static_cast<bool>(entry.start) ||
      (entry.start && entry.thread != CommandThread::kMain) || (entry.text_handler && !entry.handler)) {
    std::fprintf(stderr, "command %s needs either a handler or a main-thread starter\n", name.c_str());
    std::abort();
  }
  if (!commands_.emplace(name, std::move(entry)).second) {
    std::fprintf(stderr, "command %s registered twice\n", name.c_str());
    std::abort();
  }
}

namespace {

std::string_view thread_name(CommandThread thread) {
  switch (thread) {
    case CommandThread::kMain:
      return "main";
    case CommandThread::kWorker:
      return "worker";
    case CommandThread::kSerial:
      return "serial";
  }
  return "";
}

}  // namespace

// The map has no useful order, hence the sort. The pointers stay valid when later additions rehash
// the map, because its elements do not move.
std::vector<const CommandEntry*> CommandTable::entries() const {
  std::vector<const CommandEntry*> all;
  for (const auto& [name, entry] : commands_) all.push_back(&entry);
  std::ranges::sort(all, {}, &CommandEntry::name);
  return all;
}

Json describe_commands(const CommandTable& table) {
  // Indexed by the numeric value of ArgType, so the order here must match the enum.
  static constexpr std::string_view kTypes[] = {"string", "boolean", "uint32", "number", "object", "array", "any"};
  Json commands = Json::array();
  for (const CommandEntry* entry : table.entries()) {
    Json command = {{"name", entry->name}, {"thread", thread_name(entry->thread)}};
    if (entry->raw) {
      command["header"] = entry->raw->header;
    } else {
      Json args = Json::array();
      for (const ArgRule& rule : entry->args)
        args.push_back({{"key", rule.key}, {"type", kTypes[static_cast<int>(rule.type)]}, {"optional", rule.optional}});
      command["args"] = std::move(args);
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(std::string(name));
  return it == commands_.end() ? nullptr : &it->second;
}

// Checks the kind of input before the header, so JSON arguments get the not_raw sentence. The
// header name must match exactly, and RawBody keeps names in lower case.
std::optional<std::string> check_raw_body(const RawBodyRule& rule, const std::string& command, const CallInput& input) {
  const auto* raw = std::get_if<RawBody>(&input);
  if (!raw) return rule.not_raw.empty() ? "The command " + command + " takes a raw body, not arguments." : rule.not_raw;
  if (!raw->headers.contains(rule.header))
    return rule.missing_header.empty() ? "The command " + command + " needs the header " + rule.header + "."
                                       : rule.missing_header;
  return std::nullopt;
}

std::optional<std::string> check_arguments(const CommandEntry& entry, const CallInput& input) {
  const std::string& command = entry.name;
  if (entry.raw) {
    // Lets even JSON input through; the handler must call check_raw_body() before it reads the
    // body.
    if (entry.raw->handler_checks_first) return std::nullopt;
    return check_raw_body(*entry.raw, command, input);
  }

  const auto* args = std::get_if<Json>(&input);
  if (!args || !args->is_object()) return "The command " + command + " takes an object of arguments.";
  // Rules are checked in the order they were registered and the first failure is reported. Keys
  // without a rule are not looked at.
  for (const ArgRule& arg : entry.args) {
    auto it = args->find(arg.key);
    // Null counts as absent, so a required argument of type kAny still refuses null.
    if (it == args->end() || it->is_null()) {
      if (arg.optional) continue;
      return "The command " + command + " needs the argument " + arg.key + ".";
    }
    if (!has_type(*it, arg.type))
      return "The argument " + arg.key + " of the command " + command + " must be " +
             std::string(type_words(arg.type)) + ".";
  }
  return std::nullopt;
}

}  // namespace tallowin
