/*
 * Fills a CommandTable with small handlers that take a service from the CommandContext, call it
 * and turn what it gives back into an Outcome. Adding an entry runs nothing; a handler does its
 * work when its command is called. Entries that need the main thread by name set .thread, while
 * the window entries leave it at the table's default. The window commands are built from two lists
 * of member pointers, one for actions and one for yes-or-no questions.
 */
#include "core/commands/app_commands.h"

#include <utility>

#include "core/bridge/command_context.h"

namespace tallowin {

void add_app_commands(CommandTable& table) {
  table.add({
      .name = "idle_seconds",
      .thread = CommandThread::kMain,
      .handler =
          [](CommandContext& ctx, const Arguments&) {
            auto seconds = ctx.idle_time.idle_seconds();
            // No reading becomes JSON null, which the page can tell from 0, a user active just
            // now.
            return Outcome::Ok(seconds ? Json(*seconds) : Json(nullptr));
          },
  });
  table.add({
      .name = "channel_close",
      .thread = CommandThread::kMain,
      .args = {{"channel", ArgType::kString}},
      .handler =
          [](CommandContext& ctx, const Arguments& args) {
            ctx.events.close_channel(args["channel"].get<std::string>());
            return Outcome::Ok();
          },
  });
  table.add({
      .name = "quit_app",
      .thread = CommandThread::kMain,
      .handler =
          [](CommandContext& ctx, const Arguments&) {
            // Answer the call first; the loop ends on the next turn.
            AppWindow& window = ctx.window;
            // The capture refers to the AppWindow itself, not to the local name, so it stays valid
            // after this handler returns; the window must outlive the posted task.
            ctx.main_thread.post([&window] { window.exit(0); });
            return Outcome::Ok();
          },
  });
}

void add_opener_plugin(CommandTable& table) {
  table.add({
      .name = "plugin:opener|open_url",
      .thread = CommandThread::kMain,
      .args = {{"url", ArgType::kString}},
      .handler =
          [](CommandContext& ctx, const Arguments& args) {
            const std::string url = args["url"].get<std::string>();
            if (!is_openable_link(url)) return Outcome::Fail("Tallowin opens only web and e-mail links.");
            // open() gives back an error text or nothing, so a value here means failure.
            if (auto error = ctx.opener.open(url)) return Outcome::Fail(*error);
            return Outcome::Ok();
          },
  });
}

void add_window_plugin(CommandTable& table) {
  using Action = void (AppWindow::*)();
  const std::pair<const char*, Action> actions[] = {
      {"plugin:window|minimize", &AppWindow::minimize},
      {"plugin:window|toggle_maximize", &AppWindow::toggle_maximize},
      {"plugin:window|start_dragging", &AppWindow::start_dragging},
      {"plugin:window|close", &AppWindow::request_close},
  };
  for (const auto& [name, action] : actions) {
    // The member pointer is captured by value, because the loop variable is gone by the time the
    // command is called.
    table.add({.name = name, .handler = [action](CommandContext& ctx, const Arguments&) {
                 (ctx.window.*action)();
                 return Outcome::Ok();
               }});
  }
  // These stand apart from the actions because their bool result has to go into the Outcome.
  const std::pair<const char*, bool (AppWindow::*)()> questions[] = {
      {"plugin:window|is_maximized", &AppWindow::is_maximized},
      {"plugin:window|is_visible", &AppWindow::is_visible},
      {"plugin:window|is_focused", &AppWindow::is_focused},
  };
  for (const auto& [name, question] : questions) {
    table.add({.name = name, .handler = [question](CommandContext& ctx, const Arguments&) {
                 return Outcome::Ok((ctx.window.*question)());
               }});
  }
}

}  // namespace tallowin
