// Notifications through libnotify (the freedesktop notification service).
//
// Each notification shows the logo as its application icon and, as its
// image, the person's picture cropped to a circle or else the banner. A body
// click is the "default" action; reminders add an "Open" button ("open"),
// use critical urgency and never expire, so they stay until the user acts.
// Others last 25 seconds, the long duration.
//
// Titles and bodies are plain text. A service that reads markup in bodies
// ("body-markup") gets the body escaped, so that a colleague's "<a>" or
// "<img>" shows as typed; one that does not gets it as it is. Titles are
// never read as markup.
//
// Clicks arrive through the notification service's signals, dispatched by
// GLib's default main context: in the program, the GTK main loop.
#pragma once

#include <string>
#include <string_view>

#include "core/platform/notifier.h"

namespace tallowin {

// The body to send for plain `text` to a service that does or does not read markup.
std::string notification_body(std::string_view text, bool service_reads_markup);

class LibnotifyNotifier final : public Notifier {
 public:
  void show(const NotificationContent& content, std::function<void()> on_activate) override;
};

}  // namespace tallowin
