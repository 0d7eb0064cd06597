// Stands in for the desktop's tray host and notification service on a
// private session bus, for tests that run the real program.
//
// Owns org.kde.StatusNotifierWatcher (so StatusNotifierItems register with
// it) and org.freedesktop.Notifications, and listens for launcher-entry
// updates. Writes one JSON line per thing it sees:
//   {"type":"ready"}
//   {"type":"item","service":…,"path":…}
//   {"type":"notify","id":…,"replaces":…,"app_name":…,"summary":…,"body":…,"actions":[…],
//    "urgency":…,"timeout":…,"image_path":…,"image_data":true|false}
//   (a notification that replaces another keeps its id, as the specification says)
//   {"type":"launcher","uri":…,"count":…,"visible":…}
// and takes one command per line on standard input:
//   invoke ID ACTION   the user picks ACTION ("default" for the body) of notification ID
//   property NAME      prints {"type":"property","name":…,"value":…} of the registered item
//   secondary          the item's secondary activation (middle click)
//   menu LABEL         clicks the item's menu entry labelled LABEL; prints {"type":"menu","clicked":true|false}
#include <gio/gio.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// GDBus checks incoming calls against this description before watcher_call runs, so the handler
// can unpack its arguments without testing their types.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// The argument types of Notify must stay in step with the format string in notifications_call,
// which unpacks all eight at once. Changing one without the other breaks the unpacking.
constexpr const char* kNotificationsXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// Set once in main before any handler can run. Handlers and commands share the thread of the main
// loop, so the variables here need no lock.
GDBusConnection* bus = nullptr;
// Where the most recently registered item can be reached. Both are empty until an item registers,
// so the commands property, secondary and menu have to wait for the "item" line.
std::string item_service, item_path;
// Starts at 1 because a replaces value of 0 in Notify means that nothing is replaced.
guint32 next_id = 1;

// std::endl flushes, so a test reading through a pipe gets the line at once and not when a buffer
// fills.
void print(const json& line) { std::cout << line.dump() << std::endl; }

// Registering a host is accepted and has no effect. A null return value stands for an empty reply,
// which both methods have.
void watcher_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const char* name = nullptr;
    g_variant_get(parameters, "(&s)", &name);
    // Items register either a bus name or an object path of the sender.
    item_service = name[0] == '/' ? sender : name;
    // If ":1.42" registers "/tray/item", the service is ":1.42" and the path "/tray/item". If it
    // registers the bus name "org.example.Item", that is the service and the path is the usual
    // /StatusNotifierItem.
    item_path = name[0] == '/' ? name : "/StatusNotifierItem";
    print({{"type", "item"}, {"service", item_service}, {"path", item_path}});
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", (item_service + item_path).c_str()), nullptr);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Reports a tray host as present, so that a program which checks for one goes on to register its
// item. The property not named here, the list of items, gets an empty array; building it with
// g_variant_new_strv gives it the declared type even with no elements.
GVariant* watcher_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                           gpointer) {
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  const char* none[] = {nullptr};
  return g_variant_new_strv(none, 0);
}

void notifications_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "GetCapabilities") == 0) {
    // Like most desktops' services, it reads markup in bodies.
    const char* caps[] = {"actions", "body", "body-markup", "persistence", "icon-static"};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@as)", g_variant_new_strv(caps, 5)));
  } else if (g_strcmp0(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "tallowin-tests", "1", "1.2"));
  } else if (g_strcmp0(method, "CloseNotification") == 0) {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    // A close that the program asks for carries 3, while a close after a picked action, in
    // run_command, carries 2.
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "NotificationClosed", g_variant_new("(uu)", id, 3u), nullptr);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {  // Notify
    const char *app_name, *app_icon, *summary, *body;
    guint32 replaces;
    GVariant *actions, *hints;
    gint32 timeout;
    // The formats with & borrow strings from parameters, while those with @ hand over references,
    // which is why actions and hints are released at the end.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces, &app_icon, &summary, &body, &actions,
                  &hints, &timeout);
    // Two new notifications get ids 1 and 2. One that then replaces 1 keeps id 1 and does not use
    // up a number, so the next new one gets 3.
    const guint32 id = replaces != 0 ? replaces : next_id++;
    json line = {{"type", "notify"},     {"id", id},           {"replaces", replaces}, {"app_name", app_name},
                 {"app_icon", app_icon}, {"summary", summary}, {"body", body},         {"timeout", timeout}};
    json action_list = json::array();
    gsize count = 0;
    const char** items = g_variant_get_strv(actions, &count);
    for (gsize i = 0; i < count; ++i) action_list.push_back(items[i]);
    // Only the array is freed. The strings in it belong to actions, so they are copied into the
    // JSON before that is released.
    g_free(items);
    line["actions"] = action_list;
    // g_variant_lookup leaves the variable alone when the hint is missing or is not a byte, so 1
    // is what gets reported then.
    guchar urgency = 1;
    g_variant_lookup(hints, "urgency", "y", &urgency);
    line["urgency"] = urgency;
    const char* image_path = nullptr;
    // The path is borrowed from hints, so it has to be copied into the line before hints is
    // released.
    line["image_path"] = g_variant_lookup(hints, "image-path", "&s", &image_path) ? json(image_path) : json(nullptr);
    // Only the presence of image data is reported, whatever its type; the pixels themselves are
    // not printed.
    GVariant* image = g_variant_lookup_value(hints, "image-data", nullptr);
    line["image_data"] = image != nullptr;
    if (image) g_variant_unref(image);
    g_variant_unref(actions);
    g_variant_unref(hints);
    print(line);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  }
}

// Blocks for at most five seconds. A failure is printed as an "error" line and returns null, so
// callers must test the reply before using it, and release it otherwise. The main loop does not
// turn during the wait, so calls that arrive meanwhile are handled after the command.
GVariant* call(const std::string& service, const std::string& path, const char* interface, const char* method,
               GVariant* parameters) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, service.c_str(), path.c_str(), interface, method, parameters,
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (error) {
    print({{"type", "error"}, {"message", error->message}});
    g_error_free(error);
  }
  return reply;
}

GVariant* item_property(const char* name) {
  GVariant* reply = call(item_service, item_path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  // Get answers with the value wrapped in a variant. This takes out the inner value with a
  // reference of its own, so it outlives the reply and the caller has to release it.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// The id of the menu entry labelled `label` in a dbusmenu layout, or -1.
gint32 find_entry(GVariant* layout, const std::string& label) {
  // Searches depth first: an entry is compared before its children, and a whole submenu before the
  // next sibling. The first match wins when labels repeat.
  gint32 id;
  GVariant *properties, *children;
  g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
  const char* text = nullptr;
  // The condition is the lookup and the comparison together. An entry without a text label counts
  // as no match, but its children are still searched.
  gint32 found = g_variant_lookup(properties, "label", "&s", &text) && label == text ? id : -1;
  for (gsize i = 0; found < 0 && i < g_variant_n_children(children); ++i) {
    GVariant* child = g_variant_get_child_value(children, i);
    // The children are an array of variants, so each has to be unwrapped before it has the tuple
    // type that this function unpacks.
    GVariant* inner = g_variant_get_variant(child);
    found = find_entry(inner, label);
    g_variant_unref(inner);
    g_variant_unref(child);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return found;
}

// Splits at the first space only, so a menu label may contain spaces itself. "invoke 3 default"
// gives the verb "invoke" and the rest "3 default", which is split again into id 3 and action
// "default". A verb that matches none of the branches does nothing.
void run_command(const std::string& line) {
  const auto space = line.find(' ');
  const std::string verb = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (verb == "invoke") {
    const auto gap = rest.find(' ');
    // The ID must start with a number, as std::stoul throws on other text and nothing here catches
    // it.
    const guint32 id = static_cast<guint32>(std::stoul(rest.substr(0, gap)));
    const std::string action = rest.substr(gap + 1);
    // The action is sent before the close, so it reaches the program while it can still know the
    // notification by its id.
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "ActionInvoked", g_variant_new("(us)", id, action.c_str()), nullptr);
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "NotificationClosed", g_variant_new("(uu)", id, 2u), nullptr);
    print({{"type", "invoked"}, {"id", id}});
  } else if (verb == "property") {
    GVariant* value = item_property(rest.c_str());
    json printed = nullptr;
    // Only strings and object paths are printed as values. Other types, and a property that could
    // not be read, come out as null.
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) printed = g_variant_get_string(value, nullptr);
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
      printed = g_variant_get_string(value, nullptr);
    if (value) g_variant_unref(value);
    print({{"type", "property"}, {"name", rest}, {"value", printed}});
  } else if (verb == "secondary") {
    if (GVariant* reply = call(item_service, item_path, "org.kde.StatusNotifierItem", "SecondaryActivate",
                               g_variant_new("(ii)", 0, 0)))
      g_variant_unref(reply);
    print({{"type", "secondary"}});
  } else if (verb == "menu") {
    // Asks the item for its menu's path on each command, so a menu that has moved is still found.
    // If the property cannot be read, the layout is requested at "/" instead.
    GVariant* menu = item_property("Menu");
    const std::string menu_path = menu ? g_variant_get_string(menu, nullptr) : "/";
    if (menu) g_variant_unref(menu);
    const char* none[] = {nullptr};
    GVariant* reply = call(item_service, menu_path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(none, 0)));
    gint32 id = -1;
    if (reply) {
      guint32 revision;
      GVariant* layout;
      // The @ keeps the layout together as one variant of the tuple type that find_entry expects.
      g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
      id = find_entry(layout, rest);
      g_variant_unref(layout);
      g_variant_unref(reply);
    }
    // -1 stands both for a missing reply and for a label that was not found, and no event is sent
    // in either case. A printed true therefore says that the entry was found; a failed Event call
    // shows up as an "error" line before it.
    if (id >= 0) {
      if (GVariant* done = call(item_service, menu_path, "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u)))
        g_variant_unref(done);
    }
    print({{"type", "menu"}, {"clicked", id >= 0}});
  }
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer loop) {
  gchar* text = nullptr;
  gsize length = 0;
  // End of input or a read error stops the main loop, so a test ends this program by closing its
  // standard input.
  if (g_io_channel_read_line(channel, &text, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  // The length includes the line ending, which is stripped next so that it does not become part of
  // a label or action.
  std::string line(text, length);
  g_free(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) run_command(line);
  return G_SOURCE_CONTINUE;
}

void on_launcher(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer) {
  const char* uri = nullptr;
  GVariant* properties = nullptr;
  g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
  // These values are reported when the update leaves a property out or gives it another type: -1
  // for the count and false for its visibility.
  gint64 count = -1;
  gboolean visible = FALSE;
  g_variant_lookup(properties, "count", "x", &count);
  g_variant_lookup(properties, "count-visible", "b", &visible);
  g_variant_unref(properties);
  print({{"type", "launcher"}, {"uri", uri}, {"count", count}, {"visible", static_cast<bool>(visible)}});
}

}  // namespace

int main() {
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* watcher = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  GDBusNodeInfo* notifications = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
  // The empty slot is the property setter, which is not needed because the declared properties are
  // read-only. The notifications interface declares no properties, so its table has no getter
  // either.
  const GDBusInterfaceVTable watcher_table = {watcher_call, watcher_property, nullptr, {}};
  const GDBusInterfaceVTable notifications_table = {notifications_call, nullptr, nullptr, {}};
  // Both objects are registered before the names are requested. A program that reacts to a name
  // appearing on the bus then finds the object behind it.
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", watcher->interfaces[0], &watcher_table, nullptr,
                                    nullptr, nullptr);
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", notifications->interfaces[0],
                                    &notifications_table, nullptr, nullptr, nullptr);
  // No sender or path is given, so updates are seen from whichever connection and object they
  // come.
  g_dbus_connection_signal_subscribe(bus, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_launcher, nullptr, nullptr);
  for (const char* name : {"org.kde.StatusNotifierWatcher", "org.freedesktop.Notifications"}) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return 1;
    g_variant_unref(reply);
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, loop);
  // Printed only once the names have been requested and input is being watched, so a test can
  // start the real program as soon as it reads this line.
  print({{"type", "ready"}});
  g_main_loop_run(loop);
  return 0;
}
