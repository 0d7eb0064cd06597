// The table of named commands the page can call, with the arguments each one
// takes. Arguments are checked against the table before a handler runs, so a
// handler reads them without checking again.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bridge/outcome.h"

namespace tallowin {

struct CommandContext;

enum class ArgType { kString, kBoolean, kUInt32, kNumber, kObject, kArray, kAny };

struct ArgRule {
  std::string key;
  ArgType type;
  // An optional argument may be null or absent.
  bool optional = false;
};

enum class CommandThread {
  kMain,    // runs on the main thread, one at a time, and must not block
  kWorker,  // runs on the worker pool and may wait for files and networks
  kSerial,  // runs on its entry's serial queue: off the main thread, one at a
            // time, in the order the calls were sent
};

// Runs each task it is given after the ones given before it, never two at
// once, on a thread of its owner's. Given by the subsystem that registers
// the command.
using SerialQueue = std::function<void(std::function<void()>)>;

// Checked arguments of one call, as the handler sees them.
class Arguments {
 public:
  explicit Arguments(CallInput input) : input_(std::move(input)) {}

  const Json& object() const { return std::get<Json>(input_); }
  // The value under `key`, or null when an optional argument was left out.
  const Json& operator[](std::string_view key) const;

  const CallInput& input() const { return input_; }
  const Bytes& body() const { return std::get<RawBody>(input_).body; }
  const std::string& header(const std::string& name) const { return std::get<RawBody>(input_).headers.at(name); }

 private:
  CallInput input_;
};

using CommandHandler = std::function<Outcome(CommandContext&, const Arguments&)>;

// Gives a command's outcome; called exactly once, from any thread.
using Complete = std::function<void(Outcome)>;
// Starts a command that answers later, such as one waiting for a file dialog.
// It runs on the main thread, must not block, and hands its outcome to
// `complete` whenever it is ready (work on files goes to the worker pool).
using CommandStarter = std::function<void(CommandContext&, const Arguments&, Complete)>;

// How a raw-body command is called: its bytes, plus one request header.
struct RawBodyRule {
  std::string header;
  // The sentences that reject a call without the header, or with JSON
  // arguments instead of bytes; generic ones when left empty.
  std::string missing_header = {};
  std::string not_raw = {};
  // The table lets every input through, and the handler calls
  // check_raw_body() itself after checks of its own that must come first.
  bool handler_checks_first = false;
};

struct CommandEntry {
  std::string name;
  CommandThread thread = CommandThread::kMain;
  // JSON arguments, checked by key and type.
  std::vector<ArgRule> args;
  // Set for raw-body commands instead of args.
  std::optional<RawBodyRule> raw;
  // Exactly one of these: a handler that returns the outcome on its thread,
  // or a starter that runs on the main thread and completes later.
  CommandHandler handler;
  CommandStarter start;
  // With a handler, for arguments too large to build as JSON values first:
  // reads a call given as JSON text itself, on the handler's thread, or
  // answers nothing to leave it to the ordinary way (the text is parsed,
  // checked against `args` and given to `handler`). What it answers must be
  // what the ordinary way would.
  std::function<std::optional<Outcome>(CommandContext&, std::string_view json)> text_handler;
  // Where a kSerial command runs.
  SerialQueue serial;
};

class CommandTable {
 public:
  // Names are unique, and an entry has either a handler or a starter (a
  // starter runs on the main thread); anything else is a programming error
  // and aborts.
  void add(CommandEntry entry);

  // The command with exactly this name, or null.
  const CommandEntry* find(std::string_view name) const;

  // Every command, in the order of their names.
  std::vector<const CommandEntry*> entries() const;

  // Keeps what a subsystem's commands run on (its threads, its serial
  // queue) for as long as the table, and lets it go before any command, so
  // that those threads end while the handlers they may be running exist.
  void hold(std::shared_ptr<void> resource) { held_.push_back(std::move(resource)); }
  // Lets go of it sooner: at quit, while everything the commands use still
  // exists (a serial command still running finishes first).
  void release_held() { held_.clear(); }

 private:
  std::unordered_map<std::string, CommandEntry> commands_;
  std::vector<std::shared_ptr<void>> held_;  // destroyed before commands_
};

// Each command's name, thread, arguments (key, type, optional) or raw-body
// header, as JSON in the order of their names: what the page's typed command
// list is generated from.
Json describe_commands(const CommandTable& table);

// Checks a call's input against its command. Returns the sentence that rejects
// the call, or nothing when the handler may run.
std::optional<std::string> check_arguments(const CommandEntry& entry, const CallInput& input);
// The sentence that rejects a call of the raw-body command `command`, or
// nothing when its input has the bytes and the header.
std::optional<std::string> check_raw_body(const RawBodyRule& rule, const std::string& command, const CallInput& input);

}  // namespace tallowin
