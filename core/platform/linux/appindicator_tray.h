// The tray as a StatusNotifierItem through libayatana-appindicator. The icon
// opens its menu when clicked (StatusNotifierItem hosts show an item's menu
// on a click); the secondary activation (usually the middle button) shows
// the window like "Show Tallowin". The tooltip text is the item's title,
// which is what hosts show on hover for these items.
//
// Badge images are written as PNG files to a private folder under
// $XDG_RUNTIME_DIR (or the cache folder) and named there, because items
// carry icon names rather than pixels. Main thread only.
#pragma once

#include <filesystem>
#include <string>

#include "core/platform/tray.h"

typedef struct _AppIndicator AppIndicator;
typedef struct _GDBusConnection GDBusConnection;

namespace tallowin {

class AppIndicatorTray final : public Tray {
 public:
  AppIndicatorTray() = default;
  ~AppIndicatorTray() override;
  AppIndicatorTray(const AppIndicatorTray&) = delete;
  AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;

  void create(TrayActions actions) override;
  bool exists() const override { return indicator_ != nullptr; }
  Status set_image(std::span<const std::uint8_t> rgba) override;
  Status set_tooltip(const std::string& text) override;

 private:
  static void on_show(void* item, void* self);
  static void on_quit(void* item, void* self);

  TrayActions actions_;
  AppIndicator* indicator_ = nullptr;
  GDBusConnection* session_bus_ = nullptr;
  std::filesystem::path icon_folder_;
  unsigned image_serial_ = 0;
};

}  // namespace tallowin
