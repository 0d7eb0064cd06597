// The program's icon in the notification area, with the menu "Show Tallowin"
// and "Quit". Its image and tooltip carry the unread count.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/result.h"

namespace tallowin {

// What the icon's menu and clicks ask for; called on the main thread.
struct TrayActions {
  std::function<void()> show;  // a click on the icon, or "Show Tallowin"
  std::function<void()> quit;  // "Quit"
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Creates the icon and its menu, once, at the end of start-up; until then
  // the icon does not exist. Main thread only, as are the others.
  virtual void create(TrayActions actions) = 0;
  virtual bool exists() const = 0;
  // 32 × 32 RGBA pixels, or an empty span for the application's own icon.
  // Each returns the platform's error text on failure.
  virtual Status set_image(std::span<const std::uint8_t> rgba) = 0;
  virtual Status set_tooltip(const std::string& text) = 0;
};

}  // namespace tallowin
