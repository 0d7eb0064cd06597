/*
 * Builds a GTK window around one WebKit view and carries traffic both ways between page and core.
 * Page requests come in through two scheme handlers, which hand them to the transport functions;
 * events and channel messages go out as scripts evaluated in the view. GTK and WebKit call static
 * functions that recover the object from their user-data pointer, so the object must stay at one
 * address while the view lives. The constructor prepares the context before the view made from it,
 * and starts loading last, when the handlers and signals are in place.
 */
#include "core/shell/main_window.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>

#include "core/config.h"
#include "core/shell/bridge_script.h"
#include "core/shell/page_messages.h"
#include "core/shell/page_policy.h"
#include "core/shell/page_transport.h"

namespace tallowin {
namespace {

// A missing backend file and one that names no usable backend give the same result, a policy
// without a backend. The text is only a view into the file's bytes, which live until this function
// returns.
std::optional<std::string> backend_of(const AssetSource& assets) {
  auto file = assets.read(kBackendFile);
  if (!file) return std::nullopt;
  return backend_origin(std::string_view(reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size()));
}

}  // namespace

// The key and the policy are fixed here for the window's lifetime. The script injected below and
// the later event and channel scripts must carry the same key, or the page's hooks ignore the
// messages.
MainWindow::MainWindow(MainWindowOptions options, const AssetSource& assets, UrlOpener& opener)
    : options_(std::move(options)),
      assets_(assets),
      opener_(opener),
      bridge_key_(new_bridge_key()),
      policy_(content_security_policy(backend_of(assets))) {
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", options_.data_folder.c_str(), "base-cache-directory",
                                      options_.cache_folder.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager, so the local one can go.
  g_object_unref(data);

  const std::string asset_scheme(config::kAssetScheme);
  const std::string command_scheme(config::kCommandScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // The page and the command scheme are different origins, so page calls are cross-origin requests
  // and need the CORS registration. Registering the schemes as secure gives the page a secure
  // context, which media capture requires.
  for (const std::string* scheme : {&asset_scheme, &command_scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme->c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme->c_str());
  }
  webkit_web_context_register_uri_scheme(context_, asset_scheme.c_str(),
                                         reinterpret_cast<WebKitURISchemeRequestCallback>(&MainWindow::serve_asset),
                                         this, nullptr);
  webkit_web_context_register_uri_scheme(context_, command_scheme.c_str(),
                                         reinterpret_cast<WebKitURISchemeRequestCallback>(&MainWindow::serve_command),
                                         this, nullptr);

  // Automation has to be allowed on the context and also set on the view when it is created
  // further down; a session cannot drive a view that lacks the second setting.
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(&MainWindow::on_automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = bridge_script(bridge_key_);
  // The two null lists mean there is no address filter: the script goes into whatever page the top
  // frame loads, but not into subframes. Navigation away from the app's pages is refused in
  // on_decide_policy.
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  // These properties can be set only while the view is being constructed, which is why it is made
  // with g_object_new and not configured afterwards.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                       "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  // The recorder captures the screen and the microphone through the page.
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  if (options_.fake_capture_devices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&MainWindow::on_decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&MainWindow::on_permission_request), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&MainWindow::on_load_changed), this);

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  window_ = GTK_WIDGET(window);
  gtk_window_set_title(window, std::string(config::kMainWindowTitle).c_str());
  gtk_window_set_role(window, std::string(config::kMainWindowLabel).c_str());
  gtk_window_set_default_size(window, config::kWindowWidth, config::kWindowHeight);
  GdkGeometry hints{};
  hints.min_width = config::kWindowMinWidth;
  hints.min_height = config::kWindowMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, TRUE);
  // An empty title bar keeps GTK's own window edges (resize handles and the
  // shadow) while the page draws the visible title bar.
  GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_size_request(titlebar, -1, 0);
  gtk_window_set_titlebar(window, titlebar);

  // The icon is optional: if the file is missing or does not decode, the window simply gets none
  // from here. The pixbuf belongs to the loader, so it is handed to the window, which takes its
  // own reference, before the loader is released.
  if (auto logo = assets_.read("/logo.png")) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, logo->bytes.data(), logo->bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr))
      gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader));
    g_object_unref(loader);
  }

  // The container takes over the view's initial floating reference, so the view has no separate
  // release in the destructor. Only the view is shown here; the window itself stays hidden until
  // show_main_window.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&MainWindow::on_delete), this);
  webkit_web_view_load_uri(view_, std::string(config::kStartPage).c_str());
}

// Destroying the top-level window also destroys the view inside it. The context is released
// afterwards, dropping the reference kept since the constructor.
MainWindow::~MainWindow() {
  gtk_widget_destroy(window_);
  g_object_unref(context_);
}

// Covers each state the window may be in: deiconify undoes minimising, show undoes the hiding done
// by on_delete, and present raises the window and asks for focus.
void MainWindow::show_main_window() {
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_deiconify(window);
  gtk_widget_show(window_);
  gtk_window_present(window);
}

// This does not end anything itself. It passes the code to the callback from the options, and does
// nothing when none was given.
void MainWindow::exit(int code) {
  if (options_.on_exit) options_.on_exit(code);
}

void MainWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }

// The state is asked of GTK each time and not kept in a flag, so maximising through the desktop is
// taken into account too.
void MainWindow::toggle_maximize() {
  GtkWindow* window = GTK_WINDOW(window_);
  if (gtk_window_is_maximized(window))
    gtk_window_unmaximize(window);
  else
    gtk_window_maximize(window);
}

bool MainWindow::is_maximized() { return gtk_window_is_maximized(GTK_WINDOW(window_)); }

// A minimised window still counts as visible here; shown() is the stricter test.
bool MainWindow::is_visible() { return gtk_widget_is_visible(window_); }

bool MainWindow::is_focused() { return gtk_window_is_active(GTK_WINDOW(window_)); }

// The caller supplies no button event, so the pointer's position is queried from the default seat.
// It is in root-window coordinates, as the move drag expects, and the primary button is taken to
// be the one held down.
void MainWindow::start_dragging() {
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window_)));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

// This takes the same path as the desktop's close button: it raises delete-event, so on_delete
// hides the window and nothing is destroyed.
void MainWindow::request_close() { gtk_window_close(GTK_WINDOW(window_)); }

GtkWindow* MainWindow::gtk_window() const { return GTK_WINDOW(window_); }

// Before the window is realized there is no GdkWindow and so no minimised state to read; a visible
// window then counts as shown.
bool MainWindow::shown() const {
  if (!gtk_widget_get_visible(window_)) return false;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  return !gdk || !(gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

// The script is sent without a callback, so neither its result nor an error inside it comes back
// to the caller.
void MainWindow::run_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void MainWindow::emit(std::string_view event, const Json& payload) {
  run_script(event_script(bridge_key_, event, payload));
}

void MainWindow::send(std::string_view channel, const Bytes& message) {
  run_script(channel_script(bridge_key_, channel, message));
}

void MainWindow::serve_asset(void* data, void* user_data) {
  auto* self = static_cast<MainWindow*>(user_data);
  serve_page_file(static_cast<WebKitURISchemeRequest*>(data), self->assets_, self->policy_);
}

// The dispatcher pointer is read afresh for each request, so a call made before set_dispatcher is
// refused while later ones go through.
void MainWindow::serve_command(void* data, void* user_data) {
  auto* self = static_cast<MainWindow*>(user_data);
  serve_command_call(static_cast<WebKitURISchemeRequest*>(data), self->dispatcher_, self->view_);
}

int MainWindow::on_decide_policy(WebKitWebView*, void* data, int type, void* user_data) {
  auto* self = static_cast<MainWindow*>(user_data);
  // Other decisions, such as those on responses, are not navigation decisions, so the cast below
  // would not fit them. Returning FALSE leaves them to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only navigation within the view may load an app page. A request for a new window is ignored
  // even when it names one, since there is just this one view.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_page(uri)) {
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(data));
    return TRUE;
  }
  // The view stays on the interface; a link the user followed opens in the browser.
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(data));
  // The user-gesture test stops a script from opening the browser by itself: a clicked outside
  // link reaches the opener, while the same address set by a script is dropped.
  if (uri && webkit_navigation_action_is_user_gesture(action) && is_openable_link(uri)) self->opener_.open(uri);
  return TRUE;
}

int MainWindow::on_permission_request(WebKitWebView* view, void* data, void*) {
  // The interface may use the microphone and share the screen (the person
  // still picks the screen in the desktop's own picker), and learn the names
  // of the microphones to offer them. No camera, nothing else.
  auto* request = WEBKIT_PERMISSION_REQUEST(data);
  bool wanted = WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // The video test vetoes the whole request, so asking for camera and microphone together is
    // refused, not narrowed to the microphone. The microphone alone passes.
    wanted = !webkit_user_media_permission_is_for_video_device(media) &&
             (webkit_user_media_permission_is_for_audio_device(media) ||
              webkit_user_media_permission_is_for_display_device(media));
  }
  // The address is that of the page currently in the view, so a wanted permission is still denied
  // if the view is not on an app page. Returning TRUE below tells WebKit the request has been
  // answered.
  if (wanted && is_app_page(webkit_web_view_get_uri(view)))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// Each automation session is a new object, so its signal is connected as the session starts.
void MainWindow::on_automation_started(WebKitWebContext*, void* session, void* self) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(&MainWindow::on_automation_create_view), self);
}

// The session is given the existing view instead of a new one, so it drives the real interface.
// The window starts hidden and is therefore shown first.
WebKitWebView* MainWindow::on_automation_create_view(void*, void* user_data) {
  auto* self = static_cast<MainWindow*>(user_data);
  self->show_main_window();
  return self->view_;
}

// Committed is the point where a new document replaces the old one, so a reload counts too: the
// first load makes the number 1, a reload makes it 2.
void MainWindow::on_load_changed(WebKitWebView*, int event, void* self) {
  if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<MainWindow*>(self)->page_generation_;
}

int MainWindow::on_delete(GtkWidget* widget, void*, void*) {
  // Closing only hides: the program keeps running in the tray.
  gtk_widget_hide(widget);
  // TRUE stops GTK's default handling, which would destroy the window and leave window_ and view_
  // pointing at dead widgets.
  return TRUE;
}

}  // namespace tallowin
