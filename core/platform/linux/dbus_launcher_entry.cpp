/*
 * Broadcasts the count as a D-Bus signal over a session bus connection that is kept until
 * destruction.
 */
#include "core/platform/linux/dbus_launcher_entry.h"

#include <gio/gio.h>

namespace tallowin {

inline constexpr const char* kEntryUri = "application://com.brackwen.tallowin.desktop";
inline constexpr const char* kEntryPath = "/com/canonical/unity/launcherentry/tallowin";

DbusLauncherEntry::~DbusLauncherEntry() {
  if (bus_) g_object_unref(bus_);
}

void DbusLauncherEntry::set_count(std::uint32_t count) {
  if (!bus_) bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // The count is dropped, but bus_ stays null, so the next call tries to connect again.
  if (!bus_) return;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  // g_variant_new uses up the builder and the emit takes the floating variant, so neither is freed
  // here.
  g_dbus_connection_emit_signal(bus_, nullptr, kEntryPath, "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", kEntryUri, &properties), nullptr);
}

}  // namespace tallowin
