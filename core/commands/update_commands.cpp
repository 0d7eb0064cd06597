/*
 * Lets the page look for an update, install it with progress, and restart into the installed
 * program. Checking and installing run on a worker thread, so progress travels as tasks posted to
 * the main thread, which send it on the page's channel. Restart starts the new process first and
 * ends this one only if that worked.
 */
#include "core/commands/update_commands.h"

#include "core/bridge/command_context.h"
#include "core/updates/updater.h"

namespace tallowin {
namespace {

Bytes event_message(const Json& message) {
  const std::string text = message.dump();
  return Bytes(text.begin(), text.end());
}

Outcome check(CommandContext& ctx, const Arguments&) {
  // The result has two layers: the outer one is empty when the check failed, the inner one when it
  // worked but found no update, which is answered with null.
  auto found = ctx.updater.check();
  if (!found) return Outcome::Fail(found.error());
  if (!*found) return Outcome::Ok();
  return Outcome::Ok(Updater::to_json(**found, ctx.updater.settings().current_version));
}

Outcome download_and_install(CommandContext& ctx, const Arguments& args) {
  const std::string channel = args["onEvent"].get<std::string>();
  // Tested before the download starts, so a bad channel name costs nothing.
  if (!channel.starts_with(kChannelPrefix)) return Outcome::Fail("The command needs a channel for its progress.");
  // Messages reach the page from the main thread, in the order posted, and
  // so before this command's result.
  auto send = [&ctx, channel](Json message) {
    // The message is turned into bytes here on the worker, and the task owns them and its copy of
    // the channel name, so it can run after this handler has returned.
    ctx.main_thread.post([&ctx, channel, bytes = event_message(message)] { ctx.events.send(channel, bytes); });
  };
  // The callbacks refer to the local `send`, so they may be called only until download_and_install
  // returns.
  const DownloadProgress progress{
      .started =
          [&send](std::optional<std::uint64_t> length) {
            send(Json{{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
          },
      .chunk =
          [&send](std::size_t length) {
            send(Json{{"event", "Progress"}, {"data", {{"chunkLength", length}}}});
          },
  };
  if (auto installed = ctx.updater.download_and_install(progress); !installed) return Outcome::Fail(installed.error());
  return Outcome::Ok();
}

Outcome restart(CommandContext& ctx, const Arguments&) {
  // A failed start returns before the exit is posted, so this program keeps running.
  if (auto started = ctx.process.relaunch(ctx.updater.settings().installed_program); !started)
    return Outcome::Fail(started.error());
  // Answer the call first; the loop ends on the next turn, and the new
  // program takes over once this one has ended.
  AppWindow& window = ctx.window;
  ctx.main_thread.post([&window] { window.exit(0); });
  return Outcome::Ok();
}

}  // namespace

void add_update_commands(CommandTable& table) {
  table.add({.name = "plugin:updater|check", .thread = CommandThread::kWorker, .handler = check});
  table.add({.name = "plugin:updater|download_and_install",
             .thread = CommandThread::kWorker,
             .args = {{"onEvent", ArgType::kString}},
             .handler = download_and_install});
  table.add({.name = "plugin:process|restart", .handler = restart});
}

}  // namespace tallowin
