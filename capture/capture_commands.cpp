/*
 * Turns the page's calls about recordings and speaker sound into calls on the store and the
 * speaker capture, and their results into outcomes. Handlers that list, change or capture share
 * one Capture by reference; those that find, open or reveal a path do without it. Speaker sound
 * flows the other way, as messages posted to the main thread for a channel the page supplies.
 */
#include "capture/capture_commands.h"

#include <algorithm>
#include <atomic>

#include "capture/recording_store.h"
#include "capture/speaker_capture.h"
#include "core/bridge/command_context.h"

namespace tallowin::capture {
namespace {

constexpr const char* kMissingName = "Missing recording name.";

// Needs a name that is present: the reveal handler, where it may be null, tests for that first.
std::string name_arg(const Arguments& args) { return args["name"].get<std::string>(); }

// The converter runs only on success, as a failed result has no value to convert.
template <typename T>
Outcome outcome_of(const Result<T>& result, Json (*to)(const T&)) {
  return result.ok() ? Outcome::Ok(to(*result)) : Outcome::Fail(result.error());
}

// Here a filled optional is the error and an empty one means success.
Outcome opened(const std::optional<std::string>& error) { return error ? Outcome::Fail(*error) : Outcome::Ok(); }

// Accepts tab and space to tilde. An "é" in UTF-8 (C3 A9) fails whether char is signed (below
// 0x20) or unsigned (above 0x7E); empty text passes.
bool is_header_text(const std::string& value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return (c >= 0x20 && c <= 0x7E) || c == '\t'; });
}

}  // namespace

void add_capture_commands(CommandTable& table, Capture& state) {
  const ArgRule name{"name", ArgType::kString};
  table.add({.name = "capture_folder", .handler = [](CommandContext&, const Arguments&) {
               auto folder = recordings_folder();
               return folder.ok() ? Outcome::Ok(folder->string()) : Outcome::Fail(folder.error());
             }});
  table.add({.name = "capture_list", .handler = [&state](CommandContext&, const Arguments&) {
               auto entries = list_recordings(state);
               if (!entries.ok()) return Outcome::Fail(entries.error());
               // Starts as an array so that an empty list still reaches the page as [] and not
               // null.
               Json list = Json::array();
               for (const auto& entry : *entries) list.push_back(to_json(entry));
               return Outcome::Ok(std::move(list));
             }});
  table.add({.name = "capture_begin",
             .args = {name, {"ext", ArgType::kString}},
             .handler = [&state](CommandContext&, const Arguments& args) {
               auto begun = begin_recording(state, name_arg(args), args["ext"].get<std::string>());
               return begun.ok() ? Outcome::Ok(*begun) : Outcome::Fail(begun.error());
             }});
  // The body is the recording's bytes, so the name travels in a header.
  table.add({.name = "capture_write",
             .raw = RawBodyRule{"x-name", kMissingName, "Expected the recording's bytes."},
             .handler = [&state](CommandContext&, const Arguments& args) {
               const std::string& name = args.header("x-name");
               if (!is_header_text(name)) return Outcome::Fail(kMissingName);
               return Outcome::From(write_recording(state, name, args.body()));
             }});
  table.add({.name = "capture_finish", .args = {name}, .handler = [&state](CommandContext&, const Arguments& args) {
               return outcome_of(finish_recording(state, name_arg(args)), to_json);
             }});
  table.add({.name = "capture_open", .args = {name}, .handler = [](CommandContext& ctx, const Arguments& args) {
               auto path = recording_path(name_arg(args));
               return path.ok() ? opened(ctx.files.open(*path)) : Outcome::Fail(path.error());
             }});
  table.add({.name = "capture_reveal",
             .args = {{"name", ArgType::kString, true}},
             .handler = [](CommandContext& ctx, const Arguments& args) {
               // Without a name there is no file to point at, so the folder itself is opened.
               if (args["name"].is_null()) {
                 auto folder = recordings_folder();
                 return folder.ok() ? opened(ctx.files.open(*folder)) : Outcome::Fail(folder.error());
               }
               auto path = recording_path(name_arg(args));
               return path.ok() ? opened(ctx.files.show_in_folder(*path)) : Outcome::Fail(path.error());
             }});
  table.add({.name = "capture_delete", .args = {name}, .handler = [&state](CommandContext&, const Arguments& args) {
               return Outcome::From(delete_recording(state, name_arg(args)));
             }});
  table.add({.name = "capture_speaker_start",
             .args = {{"channel", ArgType::kString}},
             .handler = [&state](CommandContext& ctx, const Arguments& args) {
               const std::string channel = args["channel"].get<std::string>();
               // The argument rule admits any string, so the channel's form is checked here.
               if (!channel.starts_with(kChannelPrefix))
                 return Outcome::Fail("The argument channel of the command capture_speaker_start must be a channel.");
               // Messages go out on the main thread; a channel the page has
               // closed, or a page loaded since the start (which no longer
               // has this channel), ends the capture.
               auto open = std::make_shared<std::atomic<bool>>(true);
               const auto generation = ctx.events.page_generation();
               EventSink& events = ctx.events;
               MainThread& main_thread = ctx.main_thread;
               // The result lags by at least one message. If the page moves from generation 3 to
               // 4, the next send still returns true; its posted task sees the mismatch and clears
               // the flag, and a later send returns false. The flag is shared so that it lasts as
               // long as the sender or any queued task.
               SendMessage send = [open, generation, &events, &main_thread, channel](const Bytes& message) {
                 if (!*open) return false;
                 // Channel and message are captured by value because the task may run after this
                 // call has returned.
                 main_thread.post([open, generation, &events, channel, message] {
                   if (events.page_generation() != generation || events.channel_closed(channel))
                     *open = false;
                   else
                     events.send(channel, message);
                 });
                 return true;
               };
               auto rate = start_speaker_capture(state, ctx.audio, std::move(send));
               return rate.ok() ? Outcome::Ok(Json{{"sampleRate", *rate}}) : Outcome::Fail(rate.error());
             }});
  table.add({.name = "capture_speaker_stop", .handler = [&state](CommandContext&, const Arguments&) {
               // Nothing comes back from the stop, so the page gets Ok whether or not a capture
               // was running.
               stop_speaker_capture(state);
               return Outcome::Ok();
             }});
}

}  // namespace tallowin::capture
