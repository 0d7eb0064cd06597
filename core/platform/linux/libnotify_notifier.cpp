#include "core/platform/linux/libnotify_notifier.h"

#include <cairo.h>
#include <gdk/gdk.h>
#include <libnotify/notify.h>

#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "core/config.h"

namespace tallowin {
namespace {

constexpr int kLongDurationMs = 25000;
constexpr int kPictureSide = 128;

// libnotify keeps one connection to the service for the process; setting it
// up and sending go one at a time.
std::mutex& notify_lock() {
  static std::mutex lock;
  return lock;
}

// The notification still shown for each group, with one reference of its
// own. The service's "closed" signal (on the main loop) takes it out; the
// lock is held for the lookup only, never while the service is called.
std::mutex& groups_lock() {
  static std::mutex lock;
  return lock;
}
std::map<std::string, NotifyNotification*>& groups() {
  static std::map<std::string, NotifyNotification*> shown;
  return shown;
}

// The group's notification, with a reference for the caller, or null.
NotifyNotification* shown_in_group(const std::string& group) {
  std::lock_guard hold(groups_lock());
  auto found = groups().find(group);
  if (found == groups().end()) return nullptr;
  return NOTIFY_NOTIFICATION(g_object_ref(found->second));
}

void on_group_closed(NotifyNotification* notification, gpointer data) {
  const std::string group(static_cast<const char*>(data));
  {
    std::lock_guard hold(groups_lock());
    auto found = groups().find(group);
    if (found == groups().end() || found->second != notification) return;
    groups().erase(found);
  }
  g_object_unref(notification);
}

// The picture scaled to cover a square and cropped to a circle, or null.
GdkPixbuf* circle_picture(const std::filesystem::path& path) {
  GdkPixbuf* source = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!source) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPictureSide, kPictureSide);
  cairo_t* cr = cairo_create(surface);
  const double w = gdk_pixbuf_get_width(source), h = gdk_pixbuf_get_height(source);
  const double scale = std::max(kPictureSide / w, kPictureSide / h);
  cairo_arc(cr, kPictureSide / 2.0, kPictureSide / 2.0, kPictureSide / 2.0, 0, 2 * M_PI);
  cairo_clip(cr);
  cairo_translate(cr, (kPictureSide - w * scale) / 2, (kPictureSide - h * scale) / 2);
  cairo_scale(cr, scale, scale);
  gdk_cairo_set_source_pixbuf(cr, source, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  g_object_unref(source);
  GdkPixbuf* circle = gdk_pixbuf_get_from_surface(surface, 0, 0, kPictureSide, kPictureSide);
  cairo_surface_destroy(surface);
  return circle;
}

struct Activation {
  std::function<void()> callback;
  bool done = false;
};

void on_action(NotifyNotification*, char*, gpointer data) {
  auto* activation = static_cast<Activation*>(data);
  if (!activation->done && activation->callback) activation->callback();
  activation->done = true;
}

// Whether the service says it reads markup in bodies. Asked for each
// notification: the service may have been replaced meanwhile.
bool service_reads_markup() {
  GList* caps = notify_get_server_caps();
  bool markup = false;
  for (GList* cap = caps; cap; cap = cap->next)
    if (g_strcmp0(static_cast<const char*>(cap->data), "body-markup") == 0) markup = true;
  g_list_free_full(caps, g_free);
  return markup;
}

}  // namespace

std::string notification_body(std::string_view text, bool service_reads_markup) {
  if (!service_reads_markup) return std::string(text);
  gchar* escaped = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string body(escaped);
  g_free(escaped);
  return body;
}

void LibnotifyNotifier::show(const NotificationContent& content, std::function<void()> on_activate) {
  std::lock_guard hold(notify_lock());
  if (!notify_is_initted() && !notify_init(std::string(config::kProductName).c_str())) return;

  const std::string body = notification_body(content.body, service_reads_markup());
  const char* logo = content.logo ? content.logo->c_str() : nullptr;
  // A group's later notification updates the one still shown (the
  // notification service replaces it in place) with its own text and click.
  NotifyNotification* notification = content.group ? shown_in_group(*content.group) : nullptr;
  const bool update = notification != nullptr;
  if (update) {
    notify_notification_update(notification, content.title.c_str(), body.c_str(), logo);
    notify_notification_clear_actions(notification);
  } else {
    notification = notify_notification_new(content.title.c_str(), body.c_str(), logo);
  }
  notify_notification_set_app_name(notification, std::string(config::kProductName).c_str());
  notify_notification_set_hint(notification, "desktop-entry", g_variant_new_string("tallowin"));

  if (GdkPixbuf* picture = content.picture ? circle_picture(*content.picture) : nullptr) {
    notify_notification_set_image_from_pixbuf(notification, picture);
    g_object_unref(picture);
  } else if (content.banner) {
    notify_notification_set_hint(notification, "image-path", g_variant_new_string(content.banner->c_str()));
  }

  // The actions share one record, freed with the notification.
  auto* activation = new Activation{std::move(on_activate)};
  g_object_set_data_full(G_OBJECT(notification), "tallowin-activation", activation,
                         [](gpointer data) { delete static_cast<Activation*>(data); });
  notify_notification_add_action(notification, "default", "Show", on_action, activation, nullptr);
  if (content.reminder) {
    notify_notification_add_action(notification, "open", "Open", on_action, activation, nullptr);
    notify_notification_set_urgency(notification, NOTIFY_URGENCY_CRITICAL);
    notify_notification_set_timeout(notification, NOTIFY_EXPIRES_NEVER);
  } else {
    notify_notification_set_timeout(notification, kLongDurationMs);
  }

  if (update) {
    notify_notification_show(notification, nullptr);
    g_object_unref(notification);  // the lookup's reference; the group keeps its own
    return;
  }
  if (content.group) {
    // The group holds the notification until the service reports it closed.
    g_signal_connect_data(
        notification, "closed", G_CALLBACK(on_group_closed), g_strdup(content.group->c_str()),
        [](gpointer data, GClosure*) { g_free(data); }, GConnectFlags{});
    {
      std::lock_guard hold(groups_lock());
      auto& slot = groups()[*content.group];
      if (slot) g_object_unref(slot);
      slot = notification;
    }
    if (!notify_notification_show(notification, nullptr))
      on_group_closed(notification, const_cast<char*>(content.group->c_str()));
    return;
  }
  // The notification keeps itself until the service reports it closed, so
  // that a later click still finds its actions.
  g_signal_connect(notification, "closed", G_CALLBACK(+[](NotifyNotification* n, gpointer) { g_object_unref(n); }),
                   nullptr);
  if (!notify_notification_show(notification, nullptr)) g_object_unref(notification);
}

}  // namespace tallowin
