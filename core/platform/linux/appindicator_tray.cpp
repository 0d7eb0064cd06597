#include "core/platform/linux/appindicator_tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <fstream>

#include "core/config.h"
#include "core/desktop/badge.h"
#include "core/desktop/notification_art.h"
#include "core/platform/app_folders.h"

namespace tallowin {
namespace fs = std::filesystem;

namespace {

constexpr const char* kAppIcon = "tallowin";

// The login's runtime folder, or the cache when the desktop gives none. The
// program does not start without its folders (app/main.cpp).
fs::path private_icon_folder() {
  const AppFolders folders = app_folders().value();
  return folders.runtime.value_or(folders.cache_home) / config::kIdentifier / ("tray-" + std::to_string(::getpid()));
}

}  // namespace

AppIndicatorTray::~AppIndicatorTray() {
  if (indicator_) g_object_unref(indicator_);
  if (session_bus_) g_object_unref(session_bus_);
  std::error_code ec;
  // The path is empty when create never ran, and there is then nothing to delete.
  if (!icon_folder_.empty()) fs::remove_all(icon_folder_, ec);
}

void AppIndicatorTray::create(TrayActions actions) {
  if (indicator_) return;
  actions_ = std::move(actions);

  icon_folder_ = private_icon_folder();
  std::error_code ec;
  fs::create_directories(icon_folder_, ec);
  const auto logo = notification_logo_png();
  std::ofstream(icon_folder_ / (std::string(kAppIcon) + ".png"), std::ios::binary)
      .write(reinterpret_cast<const char*>(logo.data()), static_cast<std::streamsize>(logo.size()));

  // The indicator asks for the shared session bus connection asynchronously.
  // On a busy machine that request sometimes came back with a connection no
  // longer valid and the item never registered; holding the connection, set
  // up, before the indicator asks means it gets that live one.
  if (!session_bus_) session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  indicator_ =
      app_indicator_new_with_path("tallowin", kAppIcon, APP_INDICATOR_CATEGORY_COMMUNICATIONS, icon_folder_.c_str());
  app_indicator_set_title(indicator_, std::string(config::kProductName).c_str());

  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show = gtk_menu_item_new_with_label("Show Tallowin");
  GtkWidget* quit = gtk_menu_item_new_with_label("Quit");
  g_signal_connect(show, "activate", G_CALLBACK(&AppIndicatorTray::on_show), this);
  g_signal_connect(quit, "activate", G_CALLBACK(&AppIndicatorTray::on_quit), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  app_indicator_set_secondary_activate_target(indicator_, show);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

void AppIndicatorTray::on_show(void*, void* self) {
  auto* tray = static_cast<AppIndicatorTray*>(self);
  // Calling an empty std::function would throw, here through GTK's C code.
  if (tray->actions_.show) tray->actions_.show();
}

void AppIndicatorTray::on_quit(void*, void* self) {
  auto* tray = static_cast<AppIndicatorTray*>(self);
  if (tray->actions_.quit) tray->actions_.quit();
}

Status AppIndicatorTray::set_image(std::span<const std::uint8_t> rgba) {
  if (!indicator_) return Failure{"The tray icon is not ready yet."};
  // No pixels means the plain icon. The last badge file stays until the next image or the
  // destructor removes it.
  if (rgba.empty()) {
    app_indicator_set_icon_full(indicator_, kAppIcon, std::string(config::kProductName).c_str());
    return {};
  }
  // The pixbuf gets a bare pointer and would read past a shorter buffer: 32 by 32 pixels at 4
  // bytes each need 4096 bytes.
  if (rgba.size() != kBadgeBytes) return Failure{"The badge image must be 32 by 32 pixels."};

  // A new name for every image: hosts keep icons by name.
  const std::string previous = "badge-" + std::to_string(image_serial_);
  // The first image is badge-1; its predecessor badge-0 was never written, and removing it below
  // does no harm.
  const std::string name = "badge-" + std::to_string(++image_serial_);
  // The pixbuf borrows the caller's pixels without copying them, so it must be released before
  // this method returns.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, kBadgeSide, kBadgeSide,
                                               kBadgeSide * 4, nullptr, nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, (icon_folder_ / (name + ".png")).c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    // The message is copied first because clearing the error frees it.
    std::string text = error ? error->message : "The tray image could not be written.";
    g_clear_error(&error);
    return Failure{text};
  }
  app_indicator_set_icon_full(indicator_, name.c_str(), std::string(config::kProductName).c_str());
  std::error_code ec;
  // Only now does the indicator name the new file, so the old one can go.
  fs::remove(icon_folder_ / (previous + ".png"), ec);
  return {};
}

Status AppIndicatorTray::set_tooltip(const std::string& text) {
  if (!indicator_) return Failure{"The tray icon is not ready yet."};
  app_indicator_set_title(indicator_, text.c_str());
  return {};
}

}  // namespace tallowin
