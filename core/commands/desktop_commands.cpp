/*
 * Puts page requests on the desktop: the unread badge, notifications and the unsaved-changes flag.
 * The badge and overlay handlers both judge a picture with badge_look, so they accept the same
 * ones. A notification is prepared in the handler, shown from a detached thread of its own, and a
 * click on it comes back through a task posted to the main thread. The context, its notifier and
 * its window therefore have to outlive those threads and tasks.
 */
#include "core/commands/desktop_commands.h"

#include <system_error>
#include <thread>

#include "core/bridge/command_context.h"
#include "core/desktop/badge.h"
#include "core/desktop/notification_files.h"
#include "core/lifecycle/named_thread.h"

namespace tallowin {
namespace {

// Only null means no value; an empty string is kept as a value.
std::optional<std::string> optional_text(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

// The launcher count is set last, so a tray failure returns before it and leaves the launcher
// showing the earlier count.
Outcome set_tray_badge(CommandContext& ctx, const Arguments& args) {
  if (!ctx.tray.exists()) return Outcome::Fail("The tray icon is not ready yet.");
  const auto count = args["count"].get<std::uint32_t>();
  const BadgeLook look = badge_look(count, args["icon"]);
  // The span only points into look.pixels, so look has to live until set_image returns. An empty
  // span says there is no badge picture, as with a count of 0.
  const std::span<const std::uint8_t> pixels = look.pixels ? std::span(*look.pixels) : std::span<const std::uint8_t>();
  if (auto status = ctx.tray.set_image(pixels); !status) return Outcome::Fail(status.error());
  if (auto status = ctx.tray.set_tooltip(look.tooltip); !status) return Outcome::Fail(status.error());
  ctx.launcher_entry.set_count(count);
  return Outcome::Ok();
}

// The taskbar overlay picture, or null to clear it. This desktop shows the
// unread count set with the tray badge on the launcher instead, so a valid
// picture needs nothing more here.
Outcome set_overlay_icon(CommandContext&, const Arguments& args) {
  const Json& icon = args["icon"];
  // badge_look serves only as a check of the picture here. The count is 1 because a count of 0
  // gives no pixels for any picture and would make a valid one look wrong.
  if (icon.is_null() || badge_look(1, icon).pixels) return Outcome::Ok();
  return Outcome::Fail("The overlay icon must be 32 by 32 pixels of red, green, blue and alpha.");
}

// Ok means the request was taken, not that a notification appeared: show() runs on another thread
// and nothing waits for it.
Outcome notify(CommandContext& ctx, const Arguments& args) {
  const NotifyRequest request{.title = args["title"].get<std::string>(),
                              .body = args["body"].get<std::string>(),
                              .target = optional_text(args["target"]),
                              .picture = optional_text(args["picture"]),
                              .group = optional_text(args["group"])};
  NotificationContent content =
      prepare_notification(request, notification_folder(), std::filesystem::file_time_type::clock::now());

  // The click arrives on whatever thread the system uses; the window and the
  // page are reached from the main thread only.
  auto on_activate = [&ctx, target = request.target] {
    // The target is copied into both lambdas because `request` ends with this call, while a click
    // may come much later. Without a target, a click only brings up the window.
    ctx.main_thread.post([&ctx, target] {
      ctx.window.show_main_window();
      if (target) ctx.events.emit("notification-clicked", *target);
    });
  };
  try {
    // The content and the callback are moved into the thread's function, so the detached thread
    // uses none of this call's locals. The notifier is held by reference.
    spawn_named_thread("notification", [&notifier = ctx.notifier, content = std::move(content),
                                        on_activate = std::move(on_activate)] {
      notifier.show(content, on_activate);
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no notification; the page is not told.
  }
  return Outcome::Ok();
}

}  // namespace

void add_desktop_commands(CommandTable& table) {
  table.add({.name = "set_tray_badge",
             .args = {{"count", ArgType::kUInt32}, {"icon", ArgType::kArray, true}},
             .handler = set_tray_badge});
  table.add({.name = "plugin:window|set_overlay_icon",
             .args = {{"icon", ArgType::kArray, true}},
             .handler = set_overlay_icon});
  table.add({.name = "notify",
             .args = {{"title", ArgType::kString},
                      {"body", ArgType::kString},
                      {"target", ArgType::kString, true},
                      {"picture", ArgType::kString, true},
                      {"group", ArgType::kString, true}},
             .handler = notify});
  table.add({.name = "set_unsaved_changes",
             .args = {{"unsaved", ArgType::kBoolean}},
             .handler = [](CommandContext& ctx, const Arguments& args) {
               ctx.state.unsaved_changes.value = args["unsaved"].get<bool>();
               return Outcome::Ok();
             }});
}

}  // namespace tallowin
