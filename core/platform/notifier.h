// Desktop notifications with a click that comes back to the program.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tallowin {

struct NotificationContent {
  std::string title;
  std::string body;
  // The application logo shown beside the text, when it could be written.
  std::optional<std::filesystem::path> logo;
  // The picture of the person the notification is about, shown cropped to a
  // circle; without one, the banner is shown when it could be written.
  std::optional<std::filesystem::path> picture;
  std::optional<std::filesystem::path> banner;
  // Stays on screen until the user acts on it, and offers an "Open" button.
  bool reminder = false;
  // Notifications of one group (a conversation's new messages) are one: a
  // later one updates the one still shown, and its click is the later one's.
  std::optional<std::string> group;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notification and returns once it has been handed to the
  // system; failures are ignored. May wait for the notification service, so
  // it is called on the notification's own thread; safe to call from several
  // threads at once. `on_activate` runs once for a click on the notification
  // or its button, on whatever thread the system reports it.
  virtual void show(const NotificationContent& content, std::function<void()> on_activate) = 0;
};

}  // namespace tallowin
