/*
 * Turns paths into file URIs and hands them to the desktop, either through GIO's default program
 * or through the file manager's D-Bus service. Both methods share launch_uri_of, which
 * show_in_folder uses only as its fallback.
 */
#include "core/platform/linux/gio_file_shell.h"

#include <gio/gio.h>

namespace tallowin {
namespace {

std::optional<std::string> launch_uri_of(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  g_object_unref(file);
  GError* error = nullptr;
  gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (launched) return std::nullopt;
  std::string message = error ? error->message : "The system could not open it.";
  g_clear_error(&error);
  return message;
}

}  // namespace

std::optional<std::string> GioFileShell::open(const std::filesystem::path& file) { return launch_uri_of(file); }

std::optional<std::string> GioFileShell::show_in_folder(const std::filesystem::path& file) {
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    GFile* f = g_file_new_for_path(file.c_str());
    gchar* uri = g_file_get_uri(f);
    g_object_unref(f);
    const gchar* uris[] = {uri, nullptr};
    // Waits at most 5000 ms. The error is not collected, since a null reply, whether from a
    // timeout or a missing service, simply leads to the fallback below.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    g_free(uri);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return std::nullopt;
    }
  }
  // Reached without a bus or a reply; opens the folder without selecting the file.
  return launch_uri_of(file.parent_path());
}

}  // namespace tallowin
