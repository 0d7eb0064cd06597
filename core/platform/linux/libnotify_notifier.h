// Notifications through libnotify (the freedesktop notification service).
//
// Each notification shows the logo as its application icon and, as its
// image, the person's picture cropped to a circle or else the banner. A body
// click is the "default" action; reminders add an "Open" button ("open"),
// use critical urgency and never expire, so they stay until the user acts.
// Others last 25 seconds, the long duration.
//
// Clicks arrive through the notification service's signals, dispatched by
// GLib's default main context: in the program, the GTK main loop.
#pragma once

#include "platform/notifier.h"

namespace tallowin {

class LibnotifyNotifier final : public Notifier {
 public:
  void show(const NotificationContent& content, std::function<void()> on_activate) override;
};

}  // namespace tallowin
